/*
 * Finds album folders by their index files, compares each recorded photo with its file, and
 * fetches damaged ones again. The folders from backupFolders go to checkBackupFolder, whose
 * damaged list is what repairBackupFolder takes. The check takes no folder lock, while the repair
 * holds it from before the index is opened until it returns.
 */
#include "service/backup_check.h"

#include <algorithm>
#include <optional>

#include "platform/codepage.h"
#include "platform/file_queries.h"
#include "platform/file_times.h"
#include "platform/folder_lock.h"
#include "platform/sha256.h"
#include "service/image_type.h"
#include "service/photo_save.h"
#include "service/service_client.h"

namespace fotoloom {
namespace {

constexpr int kFolderLevels = 3;

std::u16string childOf(std::u16string_view folder, std::u16string_view name) {
  return std::u16string(folder) + u"\\" + std::u16string(name);
}

// Either file is enough, so a folder that has only its journal is found too.
bool holdsIndex(std::u16string_view folder) {
  return platform::fileLength(
             childOf(folder, platform::wideFromUtf8(AlbumIndex::kFileName)))
             .has_value() ||
         platform::fileLength(
             childOf(folder, platform::wideFromUtf8(AlbumIndex::kJournalName)))
             .has_value();
}

// Goes depth first. With 3 levels left at the root, a folder three names below it is still tested
// for an index, but its entries are not listed. A folder that cannot be listed adds nothing and
// does not end the search.
void collectFolders(const std::u16string &folder, int levelsLeft,
                    std::vector<std::u16string> &found) {
  if (holdsIndex(folder)) {
    // An album folder holds photos, not further albums.
    found.push_back(folder);
    return;
  }
  std::vector<std::u16string> names;
  if (levelsLeft == 0 || !platform::folderEntries(folder, names)) {
    return;
  }
  std::sort(names.begin(), names.end());
  for (const std::u16string &name : names) {
    const std::u16string child = childOf(folder, name);
    // Files are no folders: a regular file has a length.
    if (!platform::fileLength(child)) {
      collectFolders(child, levelsLeft - 1, found);
    }
  }
}

// The damage of one photo, read once from start to end.
std::optional<PhotoDamage> damageOf(std::u16string_view folder,
                                    const AlbumIndex::Saved &saved) {
  const std::u16string path = childOf(folder, saved.name);
  // The length is compared first, so a file of the wrong size is reported without being read.
  const std::optional<std::uint64_t> length = platform::fileLength(path);
  if (!length) {
    return PhotoDamage::missing;
  }
  if (*length != saved.photo.bytes) {
    return PhotoDamage::wrongLength;
  }
  platform::Sha256 digest;
  std::vector<std::uint8_t> head;
  std::vector<std::uint8_t> tail;
  const bool read = platform::readFileInPieces(
      path, [&](std::span<const std::uint8_t> piece) {
        digest.update(piece);
        // The head may be spread over several pieces: each gives only what is still lacking, and
        // once the head is full `wanted` is 0.
        const std::size_t wanted =
            std::min(kImageSignatureBytes - head.size(), piece.size());
        head.insert(head.end(), piece.begin(),
                    piece.begin() + static_cast<std::ptrdiff_t>(wanted));
        // The picture's end may lie across two pieces, so each piece is appended before the front
        // is cut off. Between pieces the tail holds at most kImageTailBytes, however long the
        // photo.
        tail.insert(tail.end(), piece.begin(), piece.end());
        if (tail.size() > kImageTailBytes) {
          tail.erase(tail.begin(),
                     tail.end() - static_cast<std::ptrdiff_t>(kImageTailBytes));
        }
        return true;
      });
  // A file that has a length but cannot be read through counts as missing.
  if (!read) {
    return PhotoDamage::missing;
  }
  // Tested before the picture's end, so changed bytes count as wrongHash even when the end is lost
  // as well. A photo whose digest matches can still be notWholePicture if it was recorded that
  // way.
  if (!saved.photo.sha256.empty() &&
      platform::hexOf(digest.finish()) != saved.photo.sha256) {
    return PhotoDamage::wrongHash;
  }
  if (!hasImageEnd(head, tail, *length)) {
    return PhotoDamage::notWholePicture;
  }
  return std::nullopt;
}

} // namespace

std::vector<std::u16string> backupFolders(std::u16string_view root) {
  std::vector<std::u16string> found;
  collectFolders(std::u16string(root), kFolderLevels, found);
  return found;
}

FolderCheck checkBackupFolder(std::u16string_view folder,
                              BackupCheckObserver &observer,
                              const std::atomic<bool> *stop) {
  FolderCheck check;
  const std::vector<AlbumIndex::Saved> photos =
      AlbumIndex(std::u16string(folder)).photos();
  check.photos = static_cast<std::int32_t>(photos.size());
  // Summed before the first photo is read, so a stopped check still gives the whole folder's
  // totals.
  for (const AlbumIndex::Saved &saved : photos) {
    check.bytes += saved.photo.bytes;
  }
  std::int32_t done = 0;
  std::uint64_t bytes = 0;
  for (const AlbumIndex::Saved &saved : photos) {
    if (stop != nullptr && stop->load()) {
      check.stopped = true;
      break;
    }
    if (const std::optional<PhotoDamage> damage = damageOf(folder, saved)) {
      check.damaged.push_back({saved, *damage});
    }
    // The recorded length counts for damaged photos too, so the last call of a full check reports
    // exactly check.bytes.
    bytes += saved.photo.bytes;
    observer.onPhotoChecked(++done, bytes);
  }
  return check;
}

RepairOutcome repairBackupFolder(std::u16string_view folder,
                                 const std::vector<DamagedPhoto> &damaged,
                                 ServiceClient &client) {
  RepairOutcome outcome;
  // A download of the album may be writing the folder and its index.
  platform::FolderLock lock(folder);
  if (lock.tryLock() == platform::FolderLock::Attempt::busy) {
    outcome.folderBusy = true;
    outcome.failed = damaged;
    return outcome;
  }
  // Opened under the lock: an index read earlier could lack what a download recorded meanwhile.
  AlbumIndex index{std::u16string(folder)};
  for (const DamagedPhoto &photo : damaged) {
    const AlbumIndex::Photo &known = photo.saved.photo;
    if (known.source.empty()) {
      outcome.failed.push_back(photo);
      continue;
    }
    PhotoEntry entry{known.id, {}, {}, known.date, photo.saved.name};
    FetchResult result;
    const PhotoSaveResult save =
        client.fetchPhoto(folder, known.source, entry, result);
    // The index entry stays as it was, so a later check measures the photo against the same
    // record.
    if (!save.saved) {
      outcome.failed.push_back(photo);
      continue;
    }
    // Id, source and date are kept, while length and digest follow the bytes just saved. With the
    // old values, a picture that the service now sends with other bytes would fail the next check.
    AlbumIndex::Photo fresh = known;
    fresh.bytes = save.bytes;
    fresh.sha256 = save.sha256;
    index.record(photo.saved.name, fresh);
    if (known.date) {
      // Set after the save, since writing the file gives it the time of the repair.
      platform::setModifiedTime(childOf(folder, photo.saved.name), *known.date);
    }
    ++outcome.repaired;
  }
  // Still under the lock, which is released only when the function returns.
  index.flush();
  return outcome;
}

} // namespace fotoloom
