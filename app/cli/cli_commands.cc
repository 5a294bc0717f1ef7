/*
 * Carries out the login, albums and download commands by running the service's jobs against a
 * TerminalWindow in place of the real one. Each command sets up the program's record before it
 * starts a job, and reads the results back from that record and from the window's rows. Albums and
 * download share one path: resume the saved session, analyse the profile, then print or fetch its
 * rows. Failures come back as exit codes; a helper that returns an optional code means "carry on"
 * when it is empty.
 */
#include "app/cli/cli_commands.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/cli/picture_pixels.h"
#include "app/cli/progress_display.h"
#include "app/cli/qr_drawing.h"
#include "app/cli/terminal_window.h"
#include "app/cli/utf8_paths.h"
#include "app/saved_session.h"
#include "core/app_state.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/kernel.h"
#include "platform/terminal.h"
#include "service/album_analysis.h"
#include "service/album_download.h"
#include "service/failure_report.h"
#include "service/path_component.h"
#include "service/qr_login.h"
#include "service/service_hosts.h"
#include "work/pacer.h"
#include "work/pacing.h"
#include "work/thread_launcher.h"
#include "work/worker_pool.h"
#include "json/json_document.h"

namespace fotoloom::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kPoolWorkers = 10;
constexpr std::int32_t kEndPoolMs = 1500;
// Polls of the QR code's state that got no reply in a row before the sign-in
// counts the login host as unreachable.
constexpr int kSilentPollsAllowed = 3;

std::string say(const Streams &streams, Text id) {
  return std::string(text(streams.language, id));
}

// The precision in the format is needed because a string_view need not end in a null character.
void fail(const Streams &streams, std::string_view line) {
  std::fprintf(streams.err, "fotoloom-cli: %.*s\n",
               static_cast<int>(line.size()), line.data());
  std::fflush(streams.err);
}

std::string utf8(std::string_view program) {
  return platform::utf8Text(program);
}

// The program's record for one command, as the window's start and end make
// it: the status mutex, and the download pool when the command downloads.
// Threads: the main thread, around everything else the command does.
class ProgramRun {
public:
  explicit ProgramRun(bool withPool) {
    initAppState();
    AppState &app = appState();
    app.processHeap = GetProcessHeap();
    app.statusMutex = CreateMutexA(nullptr, FALSE, nullptr);
    if (withPool)
      app.downloadPool = createPool(kPoolWorkers, 0);
  }
  // Undoes the constructor in reverse: the pool is ended before the mutex is closed and the record
  // released, so that neither goes away ahead of the workers' shut-down.
  ~ProgramRun() {
    AppState &app = appState();
    endPool(app.downloadPool, kEndPoolMs);
    app.downloadPool = nullptr;
    if (app.statusMutex != nullptr)
      CloseHandle(app.statusMutex);
    app.statusMutex = nullptr;
    releaseAppState();
  }
  ProgramRun(const ProgramRun &) = delete;
  ProgramRun &operator=(const ProgramRun &) = delete;
};

// --- login

// A private folder (the user's alone) for the QR code's picture, removed with
// the object. Threads: one at a time (the login thread writes, the main thread
// removes it after that thread has ended).
class QrFolder {
public:
  QrFolder() : folder_(platform::makePrivateTempFolder("fotoloom-login-")) {}
  ~QrFolder() {
    if (!folder_.empty()) {
      std::error_code error;
      // The error_code overload keeps a failed removal from throwing out of a destructor.
      fs::remove_all(folder_, error);
    }
  }
  QrFolder(const QrFolder &) = delete;
  QrFolder &operator=(const QrFolder &) = delete;

  // Writes the picture; its path, or empty when it could not be written.
  fs::path write(std::span<const std::uint8_t> image) const {
    if (folder_.empty())
      return {};
    // The name is fixed and the file truncated, so a renewed code replaces the old picture and a
    // path printed earlier still leads to the current one.
    const fs::path path = folder_ / "qrcode.png";
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(image.data()),
               static_cast<std::streamsize>(image.size()));
    return file.good() ? path : fs::path();
  }

private:
  fs::path folder_;
};

// The QR state as English words; the login host's own message otherwise.
std::optional<Text> englishState(std::int64_t state) {
  switch (state) {
  case 50114001:
    return Text::qrWaiting;
  case 50114002:
    return Text::qrScanned;
  case kQrConfirmed:
    return Text::qrConfirmed;
  case kQrExpired:
  case 50114004:
    return Text::qrExpired;
  default:
    return std::nullopt;
  }
}

// The nickname in "状态:<nick> 已成功登录".
std::string nickOfSignedInStatus(std::string_view status) {
  // The status arrives in the program's encoding, so the UTF-8 literals are converted before they
  // are compared. Each end is cut only when it is present: "状态:Ann 已成功登录" gives "Ann", and other
  // text comes back whole.
  const std::string before = platform::programText("状态:");
  const std::string after = platform::programText(" 已成功登录");
  if (status.starts_with(before))
    status.remove_prefix(before.size());
  if (status.ends_with(after))
    status.remove_suffix(after.size());
  return std::string(status);
}

struct LoginThread {
  JobContext job;
};

// The argument points at a LoginThread on runLogin()'s stack, so that function must not return
// while this thread runs; its wait loop sees to that.
DWORD loginThreadMain(LPVOID argument) {
  runQrLogin(static_cast<LoginThread *>(argument)->job);
  return 0;
}

} // namespace

int runLogin(const Streams &streams) {
  // Declared first and so destroyed last: the window, the folder and the listeners' variables are
  // gone before the record they work with is released.
  ProgramRun run(false);
  AppState &app = appState();
  TerminalWindow window;
  QrFolder qrFolder;
  std::atomic<bool> unreachable{false};
  int silentPolls = 0;
  std::string shownLine;
  std::string lastStatus;

  // Both listeners run on the login thread, which alone writes the fields
  // they read.
  window.setStatusListener([&](std::string_view status) {
    // Stored ahead of the early returns, because the status that arrives once the cookies are set
    // is not printed here but is where runLogin() finds the nickname.
    lastStatus = status;
    if (!app.sessionCookies.empty())
      return;
    // A status that comes while the last check has no "retcode" counts as a silent poll. The third
    // in a row raises the flag the main thread watches; a check that has the field sets the count
    // back to 0.
    if (!app.qrCheckJson.has("retcode")) {
      if (++silentPolls >= kSilentPollsAllowed)
        unreachable = true;
      return;
    }
    silentPolls = 0;
    const std::optional<Text> english =
        englishState(app.qrCheckJson.getInteger("retcode"));
    const std::string line = streams.language == Language::english && english
                                 ? say(streams, *english)
                                 : utf8(status);
    // Polling repeats the same state many times; it is printed only when its line changes.
    if (line == shownLine)
      return;
    shownLine = line;
    std::fprintf(streams.out, "%s\n", line.c_str());
    std::fflush(streams.out);
  });
  window.setPictureListener([&](std::span<const std::uint8_t> image) {
    if (!app.sessionCookies.empty() || image.empty())
      return; // the account's avatar
    // A picture that cannot be decoded is simply not drawn; the file below still gives the user
    // something to scan.
    if (const std::optional<DarkPixels> pixels = decodeDarkPixels(image)) {
      for (const std::string &line : halfBlockLines(*pixels))
        std::fprintf(streams.out, "%s\n", line.c_str());
    }
    const fs::path path = qrFolder.write(image);
    if (!path.empty())
      std::fprintf(streams.out, "%s%s\n", say(streams, Text::qrWritten).c_str(),
                   utf8OfPath(path).c_str());
    std::fprintf(streams.out, "%s\n", say(streams, Text::scanPrompt).c_str());
    std::fflush(streams.out);
  });

  LoginThread login{{app, window, systemPacer()}};
  HANDLE thread = nullptr;
  if (!startThread(loginThreadMain, &login, &thread)) {
    fail(streams, say(streams, Text::loginUnreachable) + loginHost());
    return kNetworkFailure;
  }
  // The sign-in polls until it is confirmed; only a login host that stays
  // silent ends it from here.
  constexpr DWORD kWatchMs = 100;
  // The timeout doubles as the interval at which the flag is looked at, so a silent host is
  // noticed within about 100 ms of the listener raising it. The flag is atomic because the login
  // thread writes it while this one reads.
  while (WaitForSingleObject(thread, kWatchMs) != WAIT_OBJECT_0) {
    if (unreachable) {
      TerminateThread(thread, 0);
      stopThread(thread);
      break;
    }
  }
  closeHandleSafe(thread);
  if (unreachable) {
    fail(streams, say(streams, Text::loginUnreachable) + loginHost());
    return kNetworkFailure;
  }
  // The login thread has ended by now, so the cookies and lastStatus can be read here without a
  // lock.
  if (app.sessionCookies.empty()) {
    fail(streams, say(streams, Text::notSignedIn));
    return kNotSignedIn;
  }
  std::fprintf(streams.out, "%s%s\n", say(streams, Text::signedInAs).c_str(),
               utf8(nickOfSignedInStatus(lastStatus)).c_str());
  // A session that could not be stored does not fail the command: the user is told that it holds
  // for this run only, and the exit code is still kAllSaved.
  if (keepSession(app)) {
    std::fprintf(streams.out, "%s\n", say(streams, Text::sessionKept).c_str());
  } else {
    fail(streams, say(streams, Text::onlyThisRun));
  }
  std::fflush(streams.out);
  return kAllSaved;
}

namespace {

// --- albums and download

// The saved session made the job's, or the exit code that says why not.
// No request goes out when nothing is saved; else the account page alone.
std::optional<int> resumeSession(const JobContext &job,
                                 const Streams &streams) {
  switch (checkSavedSession(job.app, job.pacer)) {
  case SavedSession::alive:
    return std::nullopt;
  case SavedSession::dead:
    fail(streams, say(streams, Text::sessionDead));
    return kNotSignedIn;
  case SavedSession::unreachable:
    fail(streams, say(streams, Text::unreachable) + mainSite());
    return kNetworkFailure;
  case SavedSession::noStore:
    fail(streams, say(streams, Text::noSecretStore));
    return kNotSignedIn;
  // Both leave the switch for the message below it, so a state without a usable session ends as
  // "not signed in".
  case SavedSession::none:
  case SavedSession::saved:
    break;
  }
  fail(streams, say(streams, Text::notSignedIn));
  return kNotSignedIn;
}

// After a reply that was no album data: a session that died meanwhile is
// forgotten (exit 3), anything else counts as the network's failure.
int sessionOrNetwork(const JobContext &job, const Streams &streams) {
  // Prints nothing for a network failure, since the callers have already named what could not be
  // read; only a dead session gets a line of its own.
  if (checkSavedSession(job.app, job.pacer) == SavedSession::dead) {
    fail(streams, say(streams, Text::sessionDead));
    return kNotSignedIn;
  }
  return kNetworkFailure;
}

// Runs the analysis of `profile`; nothing, or the exit code of a failure.
std::optional<int> analyse(const JobContext &job, TerminalWindow &window,
                           std::string_view profile, const Streams &streams) {
  // A bare user id stands for that user's page on the main site.
  const bool userId =
      !profile.empty() &&
      profile.find_first_not_of("0123456789") == std::string_view::npos;
  // A profile of "12345" becomes the main site's address followed by "/u/12345"; one with any
  // other character is passed on as typed.
  const std::string typed =
      userId ? mainSite() + "/u/" + std::string(profile) : std::string(profile);
  // The analysis takes no profile argument, so the address has to be in the edit box, in the
  // program's encoding, before the job runs.
  window.setEditText(Control::编辑框1, platform::programText(typed));
  runAlbumAnalysis(job);
  // The job returns no verdict, so success is judged by what it left in the record: first the
  // owner's id, then the album list. An empty id means that the profile itself could not be read.
  if (job.app.ownerUid.empty()) {
    fail(streams, say(streams, Text::profileUnreadable) + std::string(profile));
    return sessionOrNetwork(job, streams);
  }
  if (!job.app.albumListJson.has("data.album_list")) {
    fail(streams, say(streams, Text::albumListUnreadable) + albumHost());
    return sessionOrNetwork(job, streams);
  }
  return std::nullopt;
}

// Columns of terminal cells: East Asian wide characters take two.
std::size_t cellWidth(std::string_view utf8Text) {
  std::size_t cells = 0;
  for (std::size_t i = 0; i < utf8Text.size();) {
    const auto lead = static_cast<unsigned char>(utf8Text[i]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 1;
    cells += length >= 3 ? 2 : 1;
    i += length;
  }
  return cells;
}

// Only ever adds spaces; text already wider than `cells` comes back unchanged.
std::string padded(std::string_view utf8Text, std::size_t cells) {
  std::string out(utf8Text);
  for (std::size_t width = cellWidth(utf8Text); width < cells; ++width)
    out += ' ';
  return out;
}

std::string jsonString(std::string_view utf8Text) {
  std::string out = "\"";
  for (const char c : utf8Text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      // The escape takes six characters and a terminating null, which fits in eight.
      std::array<char, 8> escaped{};
      std::snprintf(escaped.data(), escaped.size(), "\\u%04x", byte);
      out += escaped.data();
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Both exceptions of stoll, for no leading digits and for a value out of range, derive from
// logic_error and give 0. runDownload() takes 0 as "no count to check against".
std::int64_t photoCount(const TerminalWindow::Row &row) {
  try {
    return std::stoll(row[2]);
  } catch (const std::logic_error &) {
    return 0;
  }
}

void printTable(const std::vector<TerminalWindow::Row> &rows,
                const Streams &streams) {
  std::vector<std::array<std::string, 4>> lines;
  lines.push_back(
      {say(streams, Text::columnNumber), say(streams, Text::columnAlbum),
       say(streams, Text::columnPhotos), say(streams, Text::columnCreated)});
  for (const TerminalWindow::Row &row : rows)
    lines.push_back(row);
  // Widths need a full pass over the header and all rows before the first line can be printed.
  // Cells are then padded by two more than the widest entry, except in the last column, which
  // would only gain trailing spaces.
  std::array<std::size_t, 4> widths{};
  for (const auto &line : lines) {
    for (std::size_t i = 0; i < widths.size(); ++i)
      widths[i] = std::max(widths[i], cellWidth(line[i]));
  }
  for (const auto &line : lines) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i)
      out += i + 1 < line.size() ? padded(line[i], widths[i] + 2) : line[i];
    std::fprintf(streams.out, "%s\n", out.c_str());
  }
}

void printJson(const AppState &app,
               const std::vector<TerminalWindow::Row> &rows,
               const Streams &streams) {
  std::string out = "{\"owner\":{\"uid\":" + jsonString(utf8(app.ownerUid)) +
                    ",\"nick\":" + jsonString(utf8(app.ownerNick)) +
                    "},\"albums\":[";
  // The last row is the liked photos, not an album, and is written separately below. With three
  // rows the albums get the numbers 1 and 2 and the liked entry 3, the same numbers that --album
  // accepts. Writing the test as i + 1 < size also keeps an empty list from wrapping below zero.
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    const TerminalWindow::Row &row = rows[i];
    out += (i > 0 ? ",{" : "{");
    out += "\"number\":" + std::to_string(i + 1) +
           ",\"name\":" + jsonString(row[1]) +
           ",\"photos\":" + std::to_string(photoCount(row)) +
           ",\"created\":" + jsonString(row[3]) + "}";
  }
  out += "]";
  if (!rows.empty()) {
    const TerminalWindow::Row &liked = rows.back();
    out += ",\"liked\":{\"number\":" + std::to_string(rows.size()) +
           ",\"name\":" + jsonString(liked[1]) +
           ",\"photos\":" + std::to_string(photoCount(liked)) + "}";
  }
  out += "}";
  std::fprintf(streams.out, "%s\n", out.c_str());
}

} // namespace

int runAlbums(const Arguments &arguments, const Streams &streams) {
  ProgramRun run(false);
  TerminalWindow window;
  const JobContext job{appState(), window, systemPacer()};
  // The session comes first, so that without one no analysis is started.
  if (const std::optional<int> code = resumeSession(job, streams))
    return *code;
  if (const std::optional<int> code =
          analyse(job, window, arguments.profile, streams))
    return *code;
  if (arguments.json)
    printJson(job.app, window.rows(), streams);
  else
    printTable(window.rows(), streams);
  std::fflush(streams.out);
  return kAllSaved;
}

namespace {

// What the download left in an album folder.
struct FolderState {
  std::size_t photoFiles = 0; // hidden files and the failure file left out
  std::optional<fs::file_time_type> failureFileTime;
};

FolderState folderState(const fs::path &folder) {
  FolderState state;
  std::error_code error;
  // A folder that does not exist yet sets `error` at once, the loop is skipped and the state stays
  // empty, as is normal before an album's first download.
  for (fs::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = utf8OfPath(it->path().filename());
    if (name == kFailureFileName) {
      std::error_code timeError;
      const fs::file_time_type time = it->last_write_time(timeError);
      // A failure file whose time cannot be read is treated as absent, so its lines are not
      // reported.
      if (!timeError)
        state.failureFileTime = time;
    } else if (!name.starts_with(".") && it->is_regular_file(error)) {
      ++state.photoFiles;
    }
  }
  return state;
}

// The failure file's lines when this run wrote it.
std::vector<std::string> failuresOfThisRun(const fs::path &folder,
                                           const FolderState &before,
                                           const FolderState &after) {
  // The write time tells an old file from a new one: if it is the same before and after the job,
  // the lines belong to an earlier run and are not repeated.
  if (!after.failureFileTime || before.failureFileTime == after.failureFileTime)
    return {};
  std::vector<std::string> lines;
  std::ifstream file(folder / pathFromUtf8(kFailureFileName));
  for (std::string line; std::getline(file, line);) {
    if (!line.empty())
      lines.push_back(line);
  }
  return lines;
}

// The program path of --dest, or empty when it names no folder; wide, so
// that a folder of any name can hold the albums.
std::u16string destinationFolder(const std::string &dest) {
  std::error_code error;
  fs::path path = fs::absolute(pathFromUtf8(dest), error).lexically_normal();
  if (error || !fs::is_directory(path, error))
    return {};
  // "photos/" normalises to a path with an empty last part, and taking the parent drops that
  // trailing separator. The root also has an empty last part but must stay as it is.
  if (path.filename().empty() && path.has_parent_path() &&
      path != path.root_path())
    path = path.parent_path();
  return platform::wideFromUtf8(utf8OfPath(path));
}

// The rows to download (0-based), or the exit code of a bad selection.
std::optional<int> selectRows(const Arguments &arguments, std::size_t rowCount,
                              std::vector<int> &rows, const Streams &streams) {
  // Turns the user's choice into row indexes. With four rows, of which the last is the liked
  // photos, --liked gives 3, --all gives 0, 1 and 2, and "--album 4" gives 3 as well. Numbers keep
  // the order they were typed in, and repeats are kept.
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

} // namespace

int runDownload(const Arguments &arguments, const Streams &streams) {
  // A bad --dest is refused before the record is built or any request goes out.
  if (!arguments.dest.empty()) {
    const std::u16string folder = destinationFolder(arguments.dest);
    if (folder.empty()) {
      fail(streams, say(streams, Text::destUnusable) + arguments.dest);
      return kBadUsage;
    }
    platform::chooseProgramFolder(std::u16string_view(folder));
  }
  ProgramRun run(true);
  TerminalWindow window;
  const JobContext job{appState(), window, systemPacer()};
  AppState &app = job.app;
  if (const std::optional<int> code = resumeSession(job, streams))
    return *code;
  if (const std::optional<int> code =
          analyse(job, window, arguments.profile, streams))
    return *code;
  // A copy, so the chosen indexes keep meaning the same albums whatever the jobs do to the window.
  const std::vector<TerminalWindow::Row> rows = window.rows();
  std::vector<int> chosen;
  if (const std::optional<int> code =
          selectRows(arguments, rows.size(), chosen, streams))
    return *code;
  app.sizeSegment.store(arguments.size);

  ProgressDisplay progress(streams.out, streams.terminal, streams.language);
  const std::string counting = platform::programText("状态:正在下载,已下载 ");
  const std::string finished = platform::programText("状态:下载完成");
  const std::string statusPrefix = platform::programText("状态:");
  window.setStatusListener([&](std::string_view status) {
    // The count comes from the record; any other text (such as a wait for
    // the service's throttle) is shown beside it.
    std::string note;
    // The two routine texts leave the note empty, as the bar already says as much. Anything else
    // loses its "状态:" prefix and is shown, so a status of that prefix and "X" gives the note "X".
    if (!status.starts_with(counting) && !status.starts_with(finished)) {
      if (status.starts_with(statusPrefix))
        status.remove_prefix(statusPrefix.size());
      note = utf8(status);
    }
    progress.update(app.photosDone.load(), note);
  });

  bool listFailed = false;
  std::size_t failed = 0;
  for (const int row : chosen) {
    const TerminalWindow::Row &entry = rows[static_cast<std::size_t>(row)];
    // Rebuilds the album's folder from the owner's folder and the row's name. The file counts and
    // the failure file are looked up here, so the path has to stay the same as the one the
    // download job uses. The name is taken from the window as wide text rather than from the UTF-8
    // row.
    const fs::path folder = pathFromUtf8(platform::hostPath(
        app.ownerFolder + u"\\" +
        toPathComponentW(window.cellTextW(Control::超级列表框1, row, 1))));
    const std::int64_t claimed = photoCount(entry);
    // Has to be taken before the job runs, or an old failure file could not be told from a new
    // one.
    const FolderState before = folderState(folder);
    // The job is given no row number; the selection in the window tells it which album to fetch.
    window.selectRow(row);
    progress.begin(entry[1], claimed, folder);
    runAlbumDownload(job);
    const std::int64_t handled = app.photosDone.load();
    progress.end(handled);

    const FolderState after = folderState(folder);
    const std::vector<std::string> listed =
        failuresOfThisRun(folder, before, after);
    for (const std::string &line : listed)
      fail(streams, say(streams, Text::failedPhotos) + line);
    // A photo handled without its file in the folder failed, whether or not
    // the job listed it.
    const std::size_t missing =
        handled > static_cast<std::int64_t>(after.photoFiles)
            ? static_cast<std::size_t>(handled) - after.photoFiles
            : 0;
    // The larger of the two, not the sum, because a listed photo is usually missing as well. With
    // 10 handled, 7 files and 2 listed, 3 are missing and 3 are added. If the folder holds more
    // files than were handled, `missing` is 0 and the listed lines alone count.
    failed += std::max(listed.size(), missing);
    // An album that claims photos while none was handled had no readable list, unless the folder
    // already holds them: with 20 claimed and 0 handled, 5 files mean a failure and 20 files do
    // not.
    if (claimed > 0 && handled == 0 &&
        after.photoFiles < static_cast<std::size_t>(claimed)) {
      fail(streams, say(streams, Text::listUnreadable) + entry[1]);
      listFailed = true;
    }
  }
  // The listener refers to `progress`, which is destroyed before the window, so it is taken off
  // first.
  window.setStatusListener({});
  // An unreadable list outranks single failed photos in the exit code.
  if (listFailed)
    return sessionOrNetwork(job, streams);
  const std::string where = platform::hostPath(app.ownerFolder);
  if (failed > 0) {
    fail(streams, say(streams, Text::summaryFailed) + std::to_string(failed) +
                      ", " + where);
    return kSomeFailed;
  }
  std::fprintf(streams.out, "%s%s\n", say(streams, Text::summary).c_str(),
               where.c_str());
  std::fflush(streams.out);
  return kAllSaved;
}

int runCommandLine(std::span<const std::string_view> words,
                   const Streams &streams) {
  const Parsed parsed = parseArguments(words, streams.language);
  const Arguments &arguments = parsed.arguments;
  // Help comes before the error check and answers success on `out`.
  if (arguments.help) {
    const Text help = arguments.command == Command::login    ? Text::loginUsage
                      : arguments.command == Command::albums ? Text::albumsUsage
                      : arguments.command == Command::download
                          ? Text::downloadUsage
                          : Text::usage;
    std::fprintf(streams.out, "%s", say(streams, help).c_str());
    return kAllSaved;
  }
  // No words at all is also a parse error, but is caught here so that the usage text appears
  // without the program-name prefix that fail() adds.
  if (words.empty()) {
    std::fprintf(streams.err, "%s", say(streams, Text::usage).c_str());
    return kBadUsage;
  }
  if (!parsed.error.empty()) {
    fail(streams, parsed.error);
    return kBadUsage;
  }
  switch (arguments.command) {
  case Command::login:
    return runLogin(streams);
  case Command::albums:
    return runAlbums(arguments, streams);
  case Command::download:
    return runDownload(arguments, streams);
  // The parser leaves the command at none only together with help or an error, and both have
  // returned by now.
  case Command::none:
    break;
  }
  return kBadUsage;
}

} // namespace fotoloom::cli
