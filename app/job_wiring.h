// Which bodies the program's activity threads run.
#pragma once

namespace fotoloom {

// Installs the program's thread bodies with setJobEntries: the service's
// sign-in, analysis and download when the service is built in, none
// otherwise (the threads then end at once).
void installJobs();

} // namespace fotoloom
