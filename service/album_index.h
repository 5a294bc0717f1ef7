// The index of the photos saved in one album folder, so that a rerun
// fetches only what is missing. It lives in the folder as the hidden file
// ".fotoloom-index.json" and holds, per photo, the file's name, the size
// segment it was fetched in and its length in bytes:
//
//   {"version":1,"photos":[{"name":"a.jpg","size":"large","bytes":12345,
//                            "album":"42","id":"a.jpg","sha256":"9f86...",
//                            "source":"https://...","date":1462060800}]}
//
// "id" is the photo's id name (the service's file name made safe), which
// stays the photo's whatever name its file was given (named by the post,
// say), so that a rerun finds the photo's file under any naming; an entry
// without it is the photo of that id name. One file per id: a record of an
// id drops the entry of its earlier file. "sha256" (lowercase hex, when
// known) is the digest of the file's bytes as they were written, "source"
// the address they came from and "date" the photo's (Unix seconds), so
// that a later check of the backup can tell a damaged photo and fetch it
// again.
//
// "album" names the album the photo was saved for (its id; "likes" for the
// liked photos): an entry of another album never skips this album's photo
// of the same name, should the folder have held another album before.
// Entries without it (indexes written before) count for any album.
//
// (UTF-8, written with JsonDocument). A file that is missing, cannot be
// read, is not such JSON or has another version counts as empty: nothing
// is skipped. Entries that lack a field are ignored one by one.
//
// Each record is appended at once, as one line of JSON
// ({"name":...,"size":...,"bytes":...}), to the journal
// ".fotoloom-index.journal" beside the index, and replayed over the index
// when it is read; a line that a kill cut short is ignored. So a run that
// ends at any moment loses only the photos it had not yet committed, and
// the rerun fetches only those. The journal is folded into the index once
// kFlushEvery new records, or an eighth of the index when that is more,
// are waiting, and on flush(): the whole index goes to a temporary file
// that replaces it in one step, and only then is the journal emptied. The
// share keeps those writes of a big album few (each one writes the whole
// index), instead of growing with the square of its photos.
//
// Threads: any number of workers may call every member at once; writes of
// the file are serialized, and the newest records always win.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/state_files.h"

namespace fotoloom {

class JsonDocument;

class AlbumIndex {
public:
  static constexpr std::string_view kFileName = ".fotoloom-index.json";
  static constexpr std::string_view kJournalName = ".fotoloom-index.journal";
  static constexpr int kFlushEvery = 32; // one album page
  static constexpr int kFlushShare = 8;  // or 1/8 of the index, if more

  // Reads the index of `folder` (a wide program path, no trailing
  // separator) for the album keyed `album` (empty: any album).
  explicit AlbumIndex(std::u16string folder, std::string album = {});
  AlbumIndex(const AlbumIndex &) = delete;
  AlbumIndex &operator=(const AlbumIndex &) = delete;

  // True when `fileName` (the photo's file name in the folder, as saved,
  // whole) is recorded at `sizeSegment` and that file still has the
  // recorded length: the photo can be skipped without a request.
  bool isSaved(std::u16string_view fileName,
               std::string_view sizeSegment) const;

  // What the index knows of a saved photo.
  struct Photo {
    std::string size; // the size segment it was fetched in
    std::uint64_t bytes = 0;
    std::u16string id;  // its id name; empty: the file's name
    std::string sha256; // lowercase hex; empty when not known
    std::string source; // its address; empty when not known
    std::optional<std::int64_t> date;
    // The album it was saved for; empty in a record: the index's own.
    std::string album;
  };

  // Records that `fileName` has just been saved whole as `photo`,
  // replacing an earlier record of that name and of the photo's id.
  // Appends it to the journal, and writes the index when enough records
  // are waiting (see above); a failed write keeps them waiting for the next
  // one.
  void record(std::u16string_view fileName, const Photo &photo);
  // The same for a photo known by its length alone.
  void record(std::u16string_view fileName, std::string_view sizeSegment,
              std::uint64_t length) {
    record(fileName,
           Photo{std::string(sizeSegment), length, {}, {}, {}, {}, {}});
  }

  // A photo as the index has it: its file's name, and its id always set.
  struct Saved {
    std::u16string name;
    Photo photo;
  };

  // The file of photo `photoId` (its id name) when it is recorded for this
  // album at `sizeSegment` and still has the recorded length, under
  // whatever name.
  std::optional<Saved> savedPhoto(std::u16string_view photoId,
                                  std::string_view sizeSegment) const;

  // Every photo recorded for this album, ordered by file name.
  std::vector<Saved> photos() const;

  // Writes the index when records are waiting. True when none were or the
  // write succeeded.
  bool flush();

  // The number of photos recorded.
  std::size_t size() const;

private:
  // photo.id empty: the file's name is the id name; photo.album empty in
  // indexes written before the album keys.
  struct Entry {
    Photo photo;
    std::string json; // the record as the index writes it; empty until
                      // this run wrote or needed it
  };

  // An entry as the index or the journal has it (a photo that isPhoto).
  static Entry entryOf(const JsonDocument &photo);
  bool ownEntry(const Entry &entry) const;
  static std::u16string_view
  idOf(const std::pair<const std::u16string, Entry> &entry);
  // Puts `entry` under `name`, dropping the earlier file's entry of its id.
  // Under mutex_.
  void put(const std::u16string &name, Entry entry);
  void load();
  void replayJournal();
  std::u16string pathOf(std::u16string_view fileName) const;

  const std::u16string folder_;
  const std::string album_;

  // Held for an append to the journal and for a whole write of the index,
  // so that no record lands in a journal that is being emptied; before
  // mutex_.
  std::mutex writeMutex_;
  // The journal, open from the first record after a fold to the next fold
  // (one open per run instead of one per photo). Guarded by writeMutex_.
  platform::AppendingFile journal_;
  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::map<std::u16string, Entry, std::less<>> entries_;
  // The file name of each id, as far as entries_ still has it so.
  std::map<std::u16string, std::u16string, std::less<>> files_;
  int waiting_ = 0; // records not yet written
};

} // namespace fotoloom
