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
  if (arguments.allAlbums || arguments.liked) {
    for (std::size_t row = 0; arguments.allAlbums && row + 1 < rowCount; ++row)
      rows.push_back(static_cast<int>(row));
    if (arguments.liked)
      rows.push_back(static_cast<int>(rowCount) - 1);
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
  DownloadPlan plan = makeDownloadPlan(
      {analysis.ownerUid, analysis.albumList, analysis.likes}, index,
      albumFolderOf(analysis.ownerFolder,
                    analysis.folderNames[static_cast<std::size_t>(index)]),
      arguments.size, cookies);
  plan.naming = arguments.naming.value_or(PhotoNaming::id);
  plan.sidecars = arguments.xmp;
  plan.ownerName = analysis.ownerNickW;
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
    fail(streams,
         say(streams, Text::failedPhotos) + utf8(failure.address) + "\t" +
             (streams.language == Language::english ? failure.englishReason
                                                    : utf8(failure.reason)));
  totals.missing += outcome.photosMissing();
  if (!outcome.pagesFailed.empty() &&
      outcome.saved + outcome.skipped + outcome.photosFailed == 0) {
    fail(streams, say(streams, Text::listUnreadable) + name);
    totals.listFailed = true;
  }
  if (outcome.sidecarsFailed > 0) {
    fail(streams, say(streams, Text::sidecarsFailed) +
                      std::to_string(outcome.sidecarsFailed) + ", " + name);
    totals.missing += outcome.sidecarsFailed;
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

// The folder the albums go into: the one named (made now, before any
// request, or refused) or the photo folder; empty when refused.
std::u16string baseFolder(const Arguments &arguments, const Streams &streams) {
  if (arguments.dest.empty())
    return photoFolder();
  return destinationFolder(arguments.dest, streams);
}

// What one profile's download came to.
struct ProfileDownload {
  std::optional<int> exitCode; // set when it ended before the summary
  Totals totals;
  std::string where; // the owner's folder, UTF-8
};

// Analyses `profile` and downloads the rows `arguments` chooses, with
// the progress and every failure said on the way.
ProfileDownload downloadProfile(const Arguments &arguments,
                                std::string_view profile, Session &session,
                                std::u16string base, ServiceClient &client,
                                const Streams &streams, Pacer &pacer) {
  ProfileDownload result;
  const Analysed analysed =
      analyse(profile, session, std::move(base), client, streams);
  if (analysed.exitCode) {
    result.exitCode = analysed.exitCode;
    return result;
  }
  const AnalysisOutcome &analysis = analysed.outcome;
  const std::vector<AlbumRow> rows = listedRows(analysis);
  std::vector<int> chosen;
  if (const std::optional<int> code =
          selectRows(arguments, rows.size(), chosen, streams)) {
    result.exitCode = code;
    return result;
  }

  DownloadPool pool;
  std::atomic<std::int32_t> pagesDone{0};
  std::atomic<std::int32_t> photosDone{0};
  const DownloadResources resources{pool.get(),     pacer,
                                    kStallLimitMs,  pagesDone,
                                    photosDone,     &platform::interruptFlag(),
                                    arguments.wait, requestEcho(streams)};
  ProgressDisplay display(streams.verbosity == Verbosity::quiet ? nullptr
                                                                : streams.out,
                          streams.terminal, streams.language, pacer);
  Totals &totals = result.totals;
  for (const int row : chosen) {
    if (platform::interruptFlag().load()) {
      result.exitCode = interrupted(streams, totals.saved);
      return result;
    }
    downloadRow(analysis, rows[static_cast<std::size_t>(row)], row,
                session.cookies(), arguments, resources, display, streams,
                totals);
  }
  result.where = platform::hostPath(analysis.ownerFolder);
  if (totals.stopped)
    result.exitCode = interrupted(streams, totals.saved);
  else if (totals.sessionGone)
    result.exitCode = sessionDied(streams);
  else if (totals.listFailed)
    result.exitCode = kNetworkFailure;
  else if (totals.folderBusy)
    result.exitCode = kSomeFailed;
  else if (totals.folderUnwritable && totals.missing == 0)
    // An album without photos to fail still did not get its folder.
    result.exitCode = kSomeFailed;
  return result;
}

// How bad an exit code is, for the backup's worst: an interruption, then
// the session, then what the user must mend, the network, failed photos.
int severity(int code) {
  switch (code) {
  case kAllSaved:
    return 0;
  case kSomeFailed:
    return 1;
  case kNetworkFailure:
    return 2;
  case kBadUsage:
    return 3;
  case kNotSignedIn:
    return 4;
  default:
    return 5;
  }
}

} // namespace

int runDownload(const Arguments &arguments, const Streams &streams,
                Pacer &pacer) {
  if (const auto refused = refuseForeignProfile(arguments.profile, streams))
    return *refused;
  std::u16string base = baseFolder(arguments, streams);
  if (base.empty())
    return kBadUsage;
  ServiceClient client(pacer, kStallLimitMs);
  echoRequests(client, streams);
  Session session(client, pacer, streams);
  if (const std::optional<int> refused = session.refusal())
    return *refused;
  const ProfileDownload done =
      downloadProfile(arguments, arguments.profile, session, std::move(base),
                      client, streams, pacer);
  if (done.exitCode)
    return *done.exitCode;
  if (done.totals.missing > 0) {
    fail(streams, say(streams, Text::summaryFailed) +
                      std::to_string(done.totals.missing) + ", " + done.where);
    return kSomeFailed;
  }
  inform(streams, say(streams, Text::summary) + done.where);
  return kAllSaved;
}

int runBackup(const Arguments &arguments, std::span<const std::string> profiles,
              const Streams &streams, Pacer &pacer) {
  std::u16string base = baseFolder(arguments, streams);
  if (base.empty())
    return kBadUsage;
  ServiceClient client(pacer, kStallLimitMs);
  echoRequests(client, streams);
  // Checked before the first profile: a session that cannot be resumed
  // ends the backup whatever the profiles are.
  Session session(client, pacer, streams);
  if (const std::optional<int> refused = session.verdict())
    return *refused;
  Arguments every = arguments;
  every.allAlbums = true;
  every.liked = true;
  int worst = kAllSaved;
  std::int64_t saved = 0;
  std::int64_t missing = 0;
  std::size_t tried = 0;
  for (const std::string &profile : profiles) {
    ++tried;
    inform(streams, say(streams, Text::backupProfile) + profile);
    ProfileDownload done;
    done.exitCode = refuseForeignProfile(profile, streams);
    if (!done.exitCode)
      done = downloadProfile(every, profile, session, base, client, streams,
                             pacer);
    saved += done.totals.saved;
    missing += done.totals.missing;
    const int code = done.exitCode.value_or(
        done.totals.missing > 0 ? kSomeFailed : kAllSaved);
    if (severity(code) > severity(worst))
      worst = code;
    // Without a session, or once stopped, the next profiles cannot fare
    // better.
    if (code == kNotSignedIn || code == platform::kInterruptedExitCode)
      break;
  }
  const std::string line = backupSummary(streams.language, tried, saved,
                                         missing, platform::hostPath(base));
  if (worst == kAllSaved)
    inform(streams, line);
  else
    fail(streams, line);
  return worst;
}

} // namespace fotoloom::cli
