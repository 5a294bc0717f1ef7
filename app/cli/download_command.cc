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
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/interrupts.h"
#include "service/album_download.h"
#include "service/download_plan.h"
#include "service/photo_folder.h"
#include "work/worker_pool.h"

namespace fotoloom::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kPoolWorkers = 10;
constexpr std::int32_t kEndPoolMs = 1500;

// Why `path` could not be made a folder, as a line for stderr.
std::string destFailure(const fs::path &path, std::error_code made,
                        const Streams &streams) {
  // The nearest existing level tells most: a file where a folder must be.
  std::error_code error;
  for (fs::path level = path; !level.empty(); level = level.parent_path()) {
    const fs::file_status status = fs::status(level, error);
    if (fs::exists(status)) {
      if (!fs::is_directory(status))
        return say(streams, Text::destNotAFolder) + utf8OfPath(level);
      break;
    }
    if (level == level.parent_path())
      break;
  }
  const std::string where = utf8OfPath(path);
  if (made == std::errc::permission_denied ||
      made == std::errc::operation_not_permitted)
    return say(streams, Text::destNoPermission) + where;
  if (made == std::errc::read_only_file_system)
    return say(streams, Text::destReadOnly) + where;
  return say(streams, Text::destUnusable) + where + " (" + made.message() + ")";
}

// The program path of --dest, made with its parents when missing (as
// `mkdir -p`), or empty with the reason said on stderr; wide, so that a
// folder of any name can hold the albums.
std::u16string destinationFolder(const std::string &dest,
                                 const Streams &streams) {
  std::error_code error;
  fs::path path = fs::absolute(pathFromUtf8(dest), error).lexically_normal();
  if (error) {
    fail(streams, say(streams, Text::destUnusable) + dest + " (" +
                      error.message() + ")");
    return {};
  }
  if (!fs::is_directory(path, error)) {
    fs::create_directories(path, error);
    if (error || !fs::is_directory(path, error)) {
      fail(streams, destFailure(path, error, streams));
      return {};
    }
  }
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
  void onFolderBusy() override {
    display_.update(0, 0, text(language_, Text::waitingForFolder));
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
  std::int64_t saved = 0;        // in this run
  bool stopped = false;          // an interruption ended the download
  bool folderBusy = false;       // another run held an album (--no-wait)
  bool folderUnwritable = false; // an album folder was no folder itself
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
  if (outcome.folderBusy) {
    fail(streams,
         say(streams, Text::folderBusy) + platform::hostPath(outcome.folder));
    totals.folderBusy = true;
    return;
  }
  display.end(resources.photosDone.load(), outcome.bytesSaved);
  if (!outcome.folderVerified) {
    fail(streams, say(streams, Text::albumFolderUnwritable) +
                      platform::hostPath(outcome.folder));
    totals.folderUnwritable = true;
  }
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
  totals.saved += outcome.saved;
  totals.stopped = totals.stopped || outcome.stopped;
}

// The one line of an interrupted download; its exit code.
int interrupted(const Streams &streams, std::int64_t saved) {
  fail(streams, say(streams, Text::interrupted) + std::to_string(saved) +
                    say(streams, Text::interruptedAfter));
  return platform::kInterruptedExitCode;
}

} // namespace

int runDownload(const Arguments &arguments, const Streams &streams,
                Pacer &pacer) {
  if (const auto refused = refuseForeignProfile(arguments.profile, streams))
    return *refused;
  // A folder someone named is made (or refused) now, before any request.
  const std::string named =
      !arguments.dest.empty()
          ? arguments.dest
          : platform::environmentVariable("FOTOLOOM_DEST").value_or("");
  std::u16string base = photoFolder();
  if (!named.empty()) {
    base = destinationFolder(named, streams);
    if (base.empty())
      return kBadUsage;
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
  const DownloadResources resources{pool.get(),    pacer,
                                    kStallLimitMs, pagesDone,
                                    photosDone,    &platform::interruptFlag(),
                                    arguments.wait};
  ProgressDisplay display(streams.out, streams.terminal, streams.language,
                          pacer);
  Totals totals;
  for (const int row : chosen) {
    if (platform::interruptFlag().load())
      return interrupted(streams, totals.saved);
    downloadRow(analysis, rows[static_cast<std::size_t>(row)], row,
                session.cookies, arguments, resources, display, streams,
                totals);
  }
  if (totals.stopped)
    return interrupted(streams, totals.saved);
  if (totals.sessionGone)
    return sessionDied(streams);
  if (totals.listFailed)
    return kNetworkFailure;
  if (totals.folderBusy)
    return kSomeFailed;
  if (totals.folderUnwritable && totals.missing == 0) {
    // An album without photos to fail still did not get its folder.
    return kSomeFailed;
  }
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
