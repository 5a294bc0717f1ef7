// Checking a backup against the indexes of its album folders: every photo
// an index lists must be there, of its recorded length, with its recorded
// SHA-256 and ending as a picture of its format ends; and fetching the
// damaged ones again from the addresses the index recorded.
//
// Threads: any thread; one call touches only the folders it is given.
// The observer is called on the calling thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "service/album_index.h"

namespace fotoloom {

class ServiceClient;

enum class PhotoDamage : std::int32_t {
  missing,         // no file of that name
  wrongLength,     // not the recorded length
  wrongHash,       // the recorded length, other bytes
  notWholePicture, // the bytes stop short of the picture's end
};

struct DamagedPhoto {
  AlbumIndex::Saved saved;
  PhotoDamage damage;
};

// The album folders beneath `root` (a wide program path), `root` itself
// included: those that hold an index or its journal, found up to three
// levels down (the program folder, an owner's, an album's), in name order.
std::vector<std::u16string> backupFolders(std::u16string_view root);

class BackupCheckObserver {
public:
  virtual ~BackupCheckObserver() = default;
  // After each photo: how many of the folder's photos and bytes are done.
  virtual void onPhotoChecked(std::int32_t /*photos*/,
                              std::uint64_t /*bytes*/) {}
};

struct FolderCheck {
  std::int32_t photos = 0; // listed by the index
  std::uint64_t bytes = 0; // their recorded lengths
  std::vector<DamagedPhoto> damaged;
  bool stopped = false; // `stop` ended it early
};

// Checks every photo the index of `folder` lists; a photo recorded without
// a digest (by a program before digests) is checked for its length and its
// end alone. A set `stop` ends the check between photos.
FolderCheck checkBackupFolder(std::u16string_view folder,
                              BackupCheckObserver &observer,
                              const std::atomic<bool> *stop = nullptr);

// What became of a repair.
struct RepairOutcome {
  std::int32_t repaired = 0;
  // The photos that could not be fetched again: no address recorded, or the
  // fetch or the write failed.
  std::vector<DamagedPhoto> failed;
  bool folderBusy = false; // a download held the folder: nothing was done
};

// Fetches each damaged photo of `folder` again from its recorded address
// (through `client`, as the download fetches photos) under its recorded
// name, and records it anew in the index (under the folder's lock: none
// while a download holds it).
RepairOutcome repairBackupFolder(std::u16string_view folder,
                                 const std::vector<DamagedPhoto> &damaged,
                                 ServiceClient &client);

} // namespace fotoloom
