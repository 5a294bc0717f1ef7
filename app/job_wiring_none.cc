// Built when the program has no service client: the activity threads start
// and end at once.
#include "app/job_entries.h"
#include "app/job_wiring.h"

namespace fotoloom {

void installJobs() { setJobEntries({}); }

} // namespace fotoloom
