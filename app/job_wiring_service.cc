// The activity threads run the service's jobs: the sign-in that lasts, the
// analysis, the download and the sign-out.
#include "app/job_entries.h"
#include "app/job_wiring.h"
#include "app/saved_session.h"
#include "service/album_analysis.h"
#include "service/album_download.h"
#include "service/qr_login.h"

namespace fotoloom {

void installJobs() {
  setJobEntries({runLastingLogin, runAlbumAnalysis, runAlbumDownload,
                 runSignOutAndSignIn});
}

} // namespace fotoloom
