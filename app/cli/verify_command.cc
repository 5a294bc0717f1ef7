// fotoloom-cli verify: every album folder of a backup checked against its
// index, what is wrong said on stderr, and with --repair the damaged photos
// fetched again.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/cli/cli_commands.h"
#include "app/cli/command_steps.h"
#include "app/cli/progress_display.h"
#include "app/cli/utf8_paths.h"
#include "job_api/app_state.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/interrupts.h"
#include "service/backup_check.h"
#include "service/photo_folder.h"
#include "service/service_client.h"

namespace fotoloom::cli {
namespace {

namespace fs = std::filesystem;

// Takes a backup from its root path to an exit code. The root is resolved first, its album folders
// are listed once, and then each folder is checked, reported and, if asked, repaired before the
// next one starts. Running totals of damaged and repaired photos carry through the loop, and
// whether they are equal at the end decides between success and failure. One service client and
// one progress display serve all the folders.
Text damageText(PhotoDamage damage) {
  switch (damage) {
  case PhotoDamage::missing:
    return Text::photoMissing;
  case PhotoDamage::wrongLength:
    return Text::photoWrongLength;
  case PhotoDamage::wrongHash:
    return Text::photoWrongHash;
  case PhotoDamage::notWholePicture:
    return Text::photoNotWhole;
  }
  // Reached only by a value outside the enumerators above, which is then reported as a missing
  // photo.
  return Text::photoMissing;
}

// The progress of one folder's check.
// Threads: the command's.
class TerminalCheck final : public BackupCheckObserver {
public:
  explicit TerminalCheck(ProgressDisplay &display) : display_(display) {}
  void onPhotoChecked(std::int32_t photos, std::uint64_t bytes) override {
    display_.update(photos, bytes, {});
  }

private:
  // Not owned: runVerify declares the display before the observer, so it outlives it.
  ProgressDisplay &display_;
};

// The backup's folder as a wide program path (by default where the
// downloads put the photos), or empty with the reason on stderr.
std::u16string backupRoot(const std::string &dir, const Streams &streams) {
  // The default folder is returned as it is, without the directory test a given path goes through.
  if (dir.empty())
    return photoFolder();
  std::error_code error;
  fs::path path = fs::absolute(pathFromUtf8(dir), error).lexically_normal();
  // The first error is tested before is_directory reuses the same variable, so a failed absolute()
  // is not lost.
  if (error || !fs::is_directory(path, error)) {
    fail(streams, say(streams, Text::notABackupFolder) + dir);
    return {};
  }
  // A path typed with a trailing separator has an empty filename: "/data/backup/" becomes
  // "/data/backup". The root "/" has an empty filename too and must stay as it is.
  if (path.filename().empty() && path.has_parent_path() &&
      path != path.root_path())
    path = path.parent_path();
  return platform::wideFromUtf8(utf8OfPath(path));
}

} // namespace

int runVerify(const Arguments &arguments, const Streams &streams,
              Pacer &pacer) {
  const std::u16string root = backupRoot(arguments.dest, streams);
  if (root.empty())
    return kBadUsage;
  const std::vector<std::u16string> folders = backupFolders(root);
  if (folders.empty()) {
    fail(streams, say(streams, Text::noBackupFound) + platform::hostPath(root));
    return kSomeFailed;
  }
  ServiceClient client(pacer, kStallLimitMs);
  ProgressDisplay display(streams.out, streams.terminal, streams.language,
                          pacer);
  TerminalCheck observer(display);
  std::int64_t photos = 0;
  std::int64_t damaged = 0;
  std::int64_t repaired = 0;
  for (const std::u16string &folder : folders) {
    const std::string where = platform::hostPath(folder);
    const fs::path shown = pathFromUtf8(where);
    display.begin(utf8OfPath(shown.filename()), 0);
    const FolderCheck check =
        checkBackupFolder(folder, observer, &platform::interruptFlag());
    display.end(check.photos, check.bytes);
    // Tested after display.end, so the progress is finished before the message. The damage found
    // so far in this folder is neither listed nor repaired, and no summary follows.
    if (check.stopped) {
      fail(streams, say(streams, Text::verifyInterrupted));
      return platform::kInterruptedExitCode;
    }
    photos += check.photos;
    // Listed before any repair, so a photo that is then fetched again still appears on stderr.
    for (const DamagedPhoto &photo : check.damaged)
      fail(streams, say(streams, damageText(photo.damage)) +
                        platform::hostPath(folder + u"\\" + photo.saved.name));
    damaged += static_cast<std::int64_t>(check.damaged.size());
    if (!arguments.repair || check.damaged.empty())
      continue;
    const RepairOutcome repair =
        repairBackupFolder(folder, check.damaged, client);
    // A busy folder gets one message in place of a line for each photo. Otherwise a failed photo
    // with no stored source is told apart from one whose repair failed.
    if (repair.folderBusy)
      fail(streams, say(streams, Text::folderBusy) + where);
    else
      for (const DamagedPhoto &photo : repair.failed)
        fail(streams,
             say(streams, photo.saved.photo.source.empty()
                              ? Text::repairNoAddress
                              : Text::repairFailed) +
                 platform::hostPath(folder + u"\\" + photo.saved.name));
    repaired += repair.repaired;
  }
  const std::string summary =
      std::to_string(photos) + say(streams, Text::verifyChecked) +
      std::to_string(folders.size()) + say(streams, Text::verifyFolders);
  // Holds both when nothing was damaged (0 and 0) and when all of it was repaired (3 and 3). With
  // 3 damaged and 2 repaired, the summary reports 1 and the command fails; without --repair any
  // damage fails, as repaired stays 0.
  if (damaged == repaired) {
    std::fprintf(
        streams.out, "%s%s\n", summary.c_str(),
        say(streams, damaged == 0 ? Text::verifyIntact : Text::verifyRepaired)
            .c_str());
    std::fflush(streams.out);
    return kAllSaved;
  }
  fail(streams, summary + std::to_string(damaged - repaired) +
                    say(streams, Text::verifyDamaged));
  return kSomeFailed;
}

} // namespace fotoloom::cli
