// Which bodies the program's activity threads run.
#pragma once

namespace fotoloom {

// Installs the program's thread bodies with setJobEntries: the service's
// sign-in, analysis and download.
void installJobs();

} // namespace fotoloom
