// Built when the program has the service client: the activity threads run
// the sign-in, the analysis and the download.
#include "app/job_entries.h"
#include "app/job_wiring.h"
#include "service/album_analysis.h"
#include "service/album_download.h"
#include "service/qr_login.h"

namespace fotoloom {

void installJobs() {
  setJobEntries({runQrLogin, runAlbumAnalysis, runAlbumDownload});
}

} // namespace fotoloom
