// fotoloom-cli download: the chosen rows saved into the same folders, under
// the same names, as the window saves them; the progress as a bar or lines,
// every failure on stderr.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/cli/album_table.h"
#include "app/cli/cli_commands.h"
#include "app/cli/command_steps.h"
#include "app/cli/progress_display.h"
#include "app/cli/utf8_paths.h"
#include "job_api/app_state.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "service/album_download.h"
#include "service/download_plan.h"
#include "work/worker_pool.h"

namespace fotoloom::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kPoolWorkers = 10;
constexpr std::int32_t kEndPoolMs = 1500;

// The program path of --dest, or empty when it names no folder; wide, so
// that a folder of any name can hold the albums.
std::u16string destinationFolder(const std::string &dest) {
  std::error_code error;
  fs::path path = fs::absolute(pathFromUtf8(dest), error).lexically_normal();
  if (error || !fs::is_directory(path, error))
    return {};
  if (path.filename().empty() && path.has_parent_path() &&
      path != path.root_path())
    path = path.parent_path();
  return platform::wideFromUtf8(utf8OfPath(path));
}

// The rows to download (0-based), or the exit code of a bad selection.
std::optional<int> selectRows(const Arguments &arguments, std::size_t rowCount,
                              std::vector<int> &rows, const Streams &streams) {
  if (arguments.liked) {
    rows.push_back(static_cast<int>(rowCount) - 1);
  } else if (arguments.allAlbums) {
    for (std::size_t row = 0; row + 1 < rowCount; ++row)
      rows.push_back(static_cast<int>(row));
  } else {
    for (const int number : arguments.albums) {
      if (number < 1 || static_cast<std::size_t>(number) > rowCount) {
        fail(streams, say(streams, Text::noSuchAlbum) + std::to_string(number));
        return kBadUsage;
      }
      rows.push_back(number - 1);
    }
  }
  return std::nullopt;
}

// The pool the download's tasks run on, for the command's length.
// Threads: the command's.
class DownloadPool {
public:
  DownloadPool() : pool_(createPool(kPoolWorkers, 0)) {}
  ~DownloadPool() { endPool(pool_, kEndPoolMs); }
  DownloadPool(const DownloadPool &) = delete;
  DownloadPool &operator=(const DownloadPool &) = delete;
  WorkerPool *get() const { return pool_; }

private:
  WorkerPool *pool_;
};

// The progress of one album in the terminal.
// Threads: the command's (downloadAlbum calls it there).
class TerminalDownload final : public DownloadObserver {
public:
  TerminalDownload(ProgressDisplay &display, Language language)
      : display_(display), language_(language) {}
  void onProgress(const DownloadProgress &progress) override {
    display_.update(progress.photosDone, progress.bytesSaved,
                    progress.throttledMs > 0
                        ? throttleNote(language_, progress.throttledMs)
                        : std::string());
  }

private:
  ProgressDisplay &display_;
  const Language language_;
};

// What the download of every chosen row came to.
struct Totals {
  std::int64_t missing = 0; // photos not saved
  bool listFailed = false;  // an album none of whose photos could be listed
  bool sessionGone = false;
};

void downloadRow(const AnalysisOutcome &analysis, const AlbumRow &row,
                 int index, const std::string &cookies,
                 const Arguments &arguments, const DownloadResources &resources,
                 ProgressDisplay &display, const Streams &streams,
                 Totals &totals) {
  const DownloadPlan plan = makeDownloadPlan(
      {analysis.ownerUid, analysis.albumList, analysis.likes}, index,
      albumFolderOf(analysis.ownerFolder,
                    analysis.folderNames[static_cast<std::size_t>(index)]),
      arguments.size, cookies);
  const std::string name = utf8(row.name);
  display.begin(name, row.photos);
  TerminalDownload observer(display, streams.language);
  const DownloadOutcome outcome = downloadAlbum(plan, observer, resources);
  display.end(resources.photosDone.load(), outcome.bytesSaved);
  for (const FailureReport::Failure &failure : outcome.failures)
    fail(streams, say(streams, Text::failedPhotos) + utf8(failure.address) +
                      "\t" + utf8(failure.reason));
  totals.missing += outcome.photosMissing();
  if (!outcome.pagesFailed.empty() &&
      outcome.saved + outcome.skipped + outcome.photosFailed == 0) {
    fail(streams, say(streams, Text::listUnreadable) + name);
    totals.listFailed = true;
  }
  totals.sessionGone = totals.sessionGone || outcome.sessionGone;
}

} // namespace

int runDownload(const Arguments &arguments, const Streams &streams,
                Pacer &pacer) {
  std::u16string base = platform::programFolderW();
  if (!arguments.dest.empty()) {
    base = destinationFolder(arguments.dest);
    if (base.empty()) {
      fail(streams, say(streams, Text::destUnusable) + arguments.dest);
      return kBadUsage;
    }
  }
  ServiceClient client(pacer, kStallLimitMs);
  const Session session = resumeSession(client, streams);
  if (session.exitCode)
    return *session.exitCode;
  const Analysed analysed = analyse(arguments.profile, session.cookies,
                                    std::move(base), client, streams);
  if (analysed.exitCode)
    return *analysed.exitCode;
  const AnalysisOutcome &analysis = analysed.outcome;
  const std::vector<AlbumRow> rows = listedRows(analysis);
  std::vector<int> chosen;
  if (const std::optional<int> code =
          selectRows(arguments, rows.size(), chosen, streams))
    return *code;

  DownloadPool pool;
  std::atomic<std::int32_t> pagesDone{0};
  std::atomic<std::int32_t> photosDone{0};
  const DownloadResources resources{pool.get(), pacer, kStallLimitMs, pagesDone,
                                    photosDone};
  ProgressDisplay display(streams.out, streams.terminal, streams.language,
                          pacer);
  Totals totals;
  for (const int row : chosen)
    downloadRow(analysis, rows[static_cast<std::size_t>(row)], row,
                session.cookies, arguments, resources, display, streams,
                totals);
  if (totals.sessionGone)
    return sessionDied(streams);
  if (totals.listFailed)
    return kNetworkFailure;
  const std::string where = platform::hostPath(analysis.ownerFolder);
  if (totals.missing > 0) {
    fail(streams, say(streams, Text::summaryFailed) +
                      std::to_string(totals.missing) + ", " + where);
    return kSomeFailed;
  }
  std::fprintf(streams.out, "%s%s\n", say(streams, Text::summary).c_str(),
               where.c_str());
  std::fflush(streams.out);
  return kAllSaved;
}

} // namespace fotoloom::cli
