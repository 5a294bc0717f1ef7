// The cost of the photos' SHA-256 within a download: an album of the demo
// service downloaded whole by the download core (HTTPS on loopback, ten
// photos at once, the digest made as each photo streams to disk), and the
// same bytes hashed alone in the pieces the stream hands over. CPU time
// (user + system) of this process; the demo service is a process of its
// own and not counted. Interleaved rounds; min and median of each.
//
// The last line is `RATIO hash-share download <value>`: the median CPU time
// of hashing over that of the download that included it, as a share (at
// most 0.05 is the aim).
//
// Usage: hash_share_bench [ROUNDS [PHOTOS [BYTES]]] (7, 320, 1000000).
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_summary.h"
#include "platform/codepage.h"
#include "platform/sha256.h"
#include "service/album_analysis.h"
#include "service/album_download.h"
#include "service/download_plan.h"
#include "service/qr_login.h"
#include "service/service_client.h"
#include "testing/demo_service.h"
#include "testing/test_files.h"
#include "work/pacer.h"
#include "work/worker_pool.h"

namespace {

using namespace fotoloom;

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) /
             1e6;
}

// The bytes the download hashed, in the stream's 16 KiB pieces (what the
// HTTP layer hands over at a time).
double hashSeconds(const std::vector<std::string> &photos) {
  constexpr std::size_t kPiece = 16384;
  const double start = cpuSeconds();
  platform::Sha256 digest;
  std::size_t sum = 0;
  for (const std::string &photo : photos) {
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(photo.data());
    for (std::size_t at = 0; at < photo.size(); at += kPiece) {
      digest.update({bytes + at, std::min(kPiece, photo.size() - at)});
    }
    sum += digest.finish()[0];
  }
  const double seconds = cpuSeconds() - start;
  if (sum == 1) { // keeps the work from being optimized away
    std::puts("");
  }
  return seconds;
}

} // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  const int photos = argc > 2 ? std::atoi(argv[2]) : 320;
  const int bytes = argc > 3 ? std::atoi(argv[3]) : 1'000'000;
  const std::string knobs = R"({"confirm_after_polls": 1, "photo_bytes": )" +
                            std::to_string(bytes) +
                            R"(, "albums": [{"caption": "bench", "photos": )" +
                            std::to_string(photos) + "}]}";
  const auto service = testing::DemoService::start(knobs, "large");
  if (!service) {
    return 1;
  }
  service->pointProgramHere();
  Pacer &pacer = systemPacer();
  ServiceClient client(pacer, 30'000, processThrottles(), u"");
  JsonDocument image;
  JsonDocument check;
  SignInObserver quiet;
  const SignInOutcome session = signIn({image, check}, client, pacer, quiet);
  if (session.end != SignInEnd::signedIn) {
    std::fprintf(stderr, "the demo sign-in failed\n");
    return 1;
  }
  const std::filesystem::path folder = testing::makeTempFolder("hash-bench");
  const std::u16string base = platform::wideFromUtf8(folder.string());
  AnalysisObserver analysisQuiet;
  const AnalysisOutcome analysis =
      analyseProfile({"https://" + service->mainSite() + "/u/1234567890",
                      session.cookies, base},
                     client, analysisQuiet);
  std::vector<std::string> served;
  for (const auto &entry : std::filesystem::directory_iterator(
           service->folder() / "photos" / "large")) {
    served.push_back(testing::readFileBytes(entry.path()));
  }
  WorkerPool *pool = createPool(10, 0);
  std::vector<double> downloads;
  std::vector<double> hashes;
  DownloadObserver downloadQuiet;
  for (int round = 0; round < rounds; ++round) {
    std::filesystem::remove_all(folder / "owner");
    DownloadPlan plan = makeDownloadPlan(
        {analysis.ownerUid, analysis.albumList, analysis.likes}, 0,
        base + u"\\owner\\bench", "large", session.cookies);
    std::atomic<std::int32_t> pages{0};
    std::atomic<std::int32_t> done{0};
    const double start = cpuSeconds();
    const DownloadOutcome outcome =
        downloadAlbum(plan, downloadQuiet, {pool, pacer, 30'000, pages, done});
    downloads.push_back(cpuSeconds() - start);
    if (outcome.saved != photos) {
      std::fprintf(stderr, "round %d saved %d of %d photos (%zu failures%s)\n",
                   round, outcome.saved, photos, outcome.failures.size(),
                   outcome.failures.empty()
                       ? ""
                       : (", " + outcome.failures.front().address + " " +
                          outcome.failures.front().reason)
                             .c_str());
      return 1;
    }
    hashes.push_back(hashSeconds(served));
  }
  shutdownPool(pool);
  std::filesystem::remove_all(folder);
  const bench::Summary download = bench::summarize(downloads);
  const bench::Summary hash = bench::summarize(hashes);
  std::printf("download of %d x %d bytes: CPU min %.3f s, median %.3f s\n",
              photos, bytes, download.min, download.median);
  std::printf("SHA-256 of the same bytes: CPU min %.3f s, median %.3f s\n",
              hash.min, hash.median);
  bench::printRatio("hash-share", "download", hash.median / download.median);
  return 0;
}
