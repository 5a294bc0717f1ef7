// The activity threads run the service's jobs: the sign-in that lasts, the
// analysis, the download and the sign-out.
#include "app/job_entries.h"
#include "app/job_wiring.h"
#include "app/saved_session.h"
#include "service/window_jobs.h"

namespace fotoloom {

void installJobs() {
  setJobEntries({runLastingLogin, runAlbumAnalysis, runAlbumDownload,
                 runSignOutAndSignIn});
}

} // namespace fotoloom
