// The command line's own texts, in the user's language: Chinese as the
// window speaks, English under LANG=C or an English locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fotoloom::cli {

enum class Language { chinese, english };

// The language of the first of LC_ALL, LC_MESSAGES and LANG that is set and
// not empty: English for "C", "POSIX" and names beginning with "en",
// Chinese otherwise and when none is set.
//
// Threads: any thread (reads the environment).
Language userLanguage();

enum class Text {
  usage,
  loginUsage,
  albumsUsage,
  downloadUsage,
  unknownCommand,
  unknownOption,
  missingValue,
  missingProfile,
  extraArgument,
  noSelection,
  badAlbumNumber,
  badSize,
  badNames,
  notSignedIn,
  noSecretStore,
  sessionDead,
  unreachable,
  qrWritten,
  scanPrompt,
  signedInAs,
  sessionKept,
  onlyThisRun,
  loginUnreachable,
  profileUnreadable,
  profileNotFound,
  albumListUnreadable,
  columnNumber,
  columnAlbum,
  columnPhotos,
  columnCreated,
  noSuchAlbum,
  downloading,
  photos,
  albumDone,
  listUnreadable,
  failedPhotos,
  summary,
  summaryFailed,
  destUnusable,
  folderBusy,
  albumFolderUnwritable,
  waitingForFolder,
  interrupted,      // before the count of photos saved
  interruptedAfter, // after it
  destNotAFolder,
  destNoPermission,
  destReadOnly,
  qrWaiting,
  qrScanned,
  qrConfirmed,
  qrExpired,
  qrState, // before a state code that has no words of its own
  logoutUsage,
  backupUsage,
  signedOut,
  nothingSaved,
  configMalformed,
  configDuplicateKey,
  configBadValue,
  configUnclosedList,
  configUnknownKey,
  backupNoProfiles,
  backupProfile,
  verifyUsage,
  notABackupFolder,
  noBackupFound,
  photoMissing,
  photoWrongLength,
  photoWrongHash,
  photoNotWhole,
  repairNoAddress,
  repairFailed,
  verifyInterrupted,
  verifyChecked, // after the count of photos
  verifyFolders, // after the count of album folders
  verifyIntact,
  verifyRepaired,
  verifyDamaged, // after the count of damaged photos
  noXmpHere,
  sidecarsFailed,
};

// UTF-8; the same text for every call.
// Threads: any thread.
std::string_view text(Language language, Text id);

// What a wait at the service's throttle says, `remainingMs` to go, rounded
// up to whole seconds (UTF-8). Threads: any thread.
std::string throttleNote(Language language, std::uint32_t remainingMs);

// The backup's one summary (UTF-8): the profiles it came to, the photos
// saved and failed, and the folder they went into. Threads: any thread.
std::string backupSummary(Language language, std::size_t profiles,
                          std::int64_t saved, std::int64_t failed,
                          std::string_view folder);

} // namespace fotoloom::cli
