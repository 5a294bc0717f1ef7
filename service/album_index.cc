#include "service/album_index.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "http/text_conversion.h"
#include "platform/codepage.h"
#include "platform/file_queries.h"
#include "platform/file_system.h"
#include "platform/state_files.h"
#include "service/json_wide_text.h"
#include "json/json_document.h"

namespace fotoloom {
namespace {

constexpr std::int64_t kVersion = 1;

std::u16string_view indexFileName() {
  static const std::u16string name =
      platform::wideFromUtf8(AlbumIndex::kFileName);
  return name;
}

std::u16string_view journalFileName() {
  static const std::u16string name =
      platform::wideFromUtf8(AlbumIndex::kJournalName);
  return name;
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

// One photo's record as the index and the journal write it, at `at` ("" for
// the root).
void setPhoto(JsonDocument &document, const std::string &at,
              std::u16string_view name, const AlbumIndex::Photo &photo) {
  const std::string_view album = photo.album;
  const std::string prefix = at.empty() ? at : at + ".";
  document.setStringW(platform::wideText(prefix + "name"), name);
  document.setString(prefix + "size", photo.size);
  document.setInteger(prefix + "bytes", static_cast<std::int64_t>(photo.bytes));
  if (!album.empty()) {
    document.setString(prefix + "album", album);
  }
  if (!photo.id.empty() && photo.id != name) {
    document.setStringW(platform::wideText(prefix + "id"), photo.id);
  }
  if (!photo.sha256.empty()) {
    document.setString(prefix + "sha256", photo.sha256);
  }
  if (!photo.source.empty()) {
    document.setString(prefix + "source", photo.source);
  }
  if (photo.date) {
    document.setInteger(prefix + "date", *photo.date);
  }
}

// A photo's record as JSON text, UTF-8.
std::string recordText(std::u16string_view name,
                       const AlbumIndex::Photo &photo) {
  JsonDocument line;
  line.create();
  setPhoto(line, "", name, photo);
  return fromWideText(line.toJsonW(), CP_UTF8);
}

bool isKind(const JsonDocument &document, std::string_view path,
            JsonKind kind) {
  return document.getType(path) == static_cast<int>(kind);
}

// The longest name a file system of either system allows: 255 UTF-16 units
// (NTFS), which no name of 255 bytes (ext4 and the like) exceeds.
constexpr std::size_t kLongestName = 255;

// Whether `name` can be a file directly in the folder, as the downloads
// name their files; anything else would make a file elsewhere, or none,
// stand for a photo.
bool namesFileOfFolder(std::u16string_view name) {
  if (name.empty() || name.size() > kLongestName || name == u"." ||
      name == u".." || name == indexFileName() || name == journalFileName()) {
    return false;
  }
  return std::none_of(name.begin(), name.end(), [](char16_t c) {
    return c < 0x20 || c == u'/' || c == u'\\' || c == u':';
  });
}

bool isPhoto(const JsonDocument &photo) {
  return isKind(photo, "name", JsonKind::String) &&
         isKind(photo, "size", JsonKind::String) &&
         isKind(photo, "bytes", JsonKind::Integer) &&
         photo.getInteger("bytes") >= 0 &&
         namesFileOfFolder(wideStringAt(photo, "name"));
}

} // namespace

AlbumIndex::AlbumIndex(std::u16string folder, std::string album)
    : folder_(std::move(folder)), album_(std::move(album)) {
  load();
}

std::u16string AlbumIndex::pathOf(std::u16string_view fileName) const {
  return folder_ + u"\\" + std::u16string(fileName);
}

AlbumIndex::Entry AlbumIndex::entryOf(const JsonDocument &photo) {
  Entry entry{{photo.getString("size"),
               static_cast<std::uint64_t>(photo.getInteger("bytes")),
               {},
               {},
               {},
               {},
               photo.getString("album")},
              {}};
  if (isKind(photo, "id", JsonKind::String)) {
    entry.photo.id = wideStringAt(photo, "id");
  }
  if (isKind(photo, "sha256", JsonKind::String)) {
    entry.photo.sha256 = photo.getString("sha256");
  }
  if (isKind(photo, "source", JsonKind::String)) {
    entry.photo.source = photo.getString("source");
  }
  if (isKind(photo, "date", JsonKind::Integer)) {
    entry.photo.date = photo.getInteger("date");
  }
  return entry;
}

std::u16string_view
AlbumIndex::idOf(const std::pair<const std::u16string, Entry> &entry) {
  return entry.second.photo.id.empty() ? entry.first : entry.second.photo.id;
}

bool AlbumIndex::ownEntry(const Entry &entry) const {
  // Another album's photo of that name (the folder once held it) is no
  // photo of this one; an entry of an index older than the album keys
  // counts for any.
  return album_.empty() || entry.photo.album.empty() ||
         entry.photo.album == album_;
}

void AlbumIndex::put(const std::u16string &name, Entry entry) {
  if (entry.photo.id == name) {
    entry.photo.id.clear();
  }
  std::u16string id = entry.photo.id.empty() ? name : entry.photo.id;
  const auto earlier = files_.find(id);
  if (earlier != files_.end() && earlier->second != name) {
    const auto old = entries_.find(earlier->second);
    if (old != entries_.end() && idOf(*old) == id) {
      entries_.erase(old);
    }
  }
  files_.insert_or_assign(std::move(id), name);
  entries_.insert_or_assign(name, std::move(entry));
}

void AlbumIndex::load() {
  std::vector<std::uint8_t> bytes;
  if (!platform::readWholeFile(pathOf(indexFileName()), bytes)) {
    replayJournal();
    return;
  }
  JsonDocument index;
  const std::u16string text = platform::wideFromUtf8(std::string_view(
      reinterpret_cast<const char *>(bytes.data()), bytes.size()));
  if (!index.parseW(text) || !isKind(index, "version", JsonKind::Integer) ||
      index.getInteger("version") != kVersion) {
    replayJournal();
    return;
  }
  std::vector<JsonDocument> photos;
  index.getChildren("photos", photos);
  {
    std::lock_guard lock(mutex_);
    for (const JsonDocument &photo : photos) {
      if (isPhoto(photo)) {
        put(wideStringAt(photo, "name"), entryOf(photo));
      }
    }
  }
  replayJournal();
}

void AlbumIndex::replayJournal() {
  std::vector<std::uint8_t> bytes;
  if (!platform::readWholeFile(pathOf(journalFileName()), bytes)) {
    return;
  }
  const std::string_view text(reinterpret_cast<const char *>(bytes.data()),
                              bytes.size());
  std::lock_guard lock(mutex_);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      break; // a line without its end was cut by a kill
    }
    JsonDocument photo;
    if (photo.parseW(platform::wideFromUtf8(text.substr(start, end - start))) &&
        isPhoto(photo)) {
      put(wideStringAt(photo, "name"), entryOf(photo));
      // Not yet in the index file: the next write puts it there.
      ++waiting_;
    }
    start = end + 1;
  }
}

bool AlbumIndex::isSaved(std::u16string_view fileName,
                         std::string_view sizeSegment) const {
  std::uint64_t bytes = 0;
  {
    std::lock_guard lock(mutex_);
    const auto entry = entries_.find(fileName);
    if (entry == entries_.end() || entry->second.photo.size != sizeSegment ||
        !ownEntry(entry->second)) {
      return false;
    }
    bytes = entry->second.photo.bytes;
  }
  return platform::fileLength(pathOf(fileName)) == bytes;
}

std::optional<AlbumIndex::Saved>
AlbumIndex::savedPhoto(std::u16string_view photoId,
                       std::string_view sizeSegment) const {
  Saved saved;
  {
    std::lock_guard lock(mutex_);
    const auto file = files_.find(photoId);
    if (file == files_.end()) {
      return std::nullopt;
    }
    const auto entry = entries_.find(file->second);
    if (entry == entries_.end() || entry->second.photo.size != sizeSegment ||
        !ownEntry(entry->second) || idOf(*entry) != photoId) {
      return std::nullopt;
    }
    saved = {entry->first, entry->second.photo};
    saved.photo.id = photoId;
  }
  if (platform::fileLength(pathOf(saved.name)) != saved.photo.bytes) {
    return std::nullopt;
  }
  return saved;
}

std::vector<AlbumIndex::Saved> AlbumIndex::photos() const {
  std::lock_guard lock(mutex_);
  std::vector<Saved> photos;
  for (const auto &entry : entries_) {
    if (ownEntry(entry.second)) {
      photos.push_back({entry.first, entry.second.photo});
      photos.back().photo.id = idOf(entry);
    }
  }
  return photos;
}

void AlbumIndex::record(std::u16string_view fileName, const Photo &photo) {
  Entry entry{photo, {}};
  if (entry.photo.album.empty()) {
    entry.photo.album = album_;
  }
  entry.json = recordText(fileName, entry.photo);
  const std::string utf8 = entry.json + "\n";
  bool due = false;
  {
    std::lock_guard writing(writeMutex_);
    {
      std::lock_guard lock(mutex_);
      put(std::u16string(fileName), std::move(entry));
      ++waiting_;
      due = waiting_ >= kFlushEvery &&
            static_cast<std::size_t>(waiting_) * kFlushShare >= entries_.size();
    }
    // A failed append leaves the record to the next write of the index; the
    // next record opens the journal afresh.
    if ((!journal_.isOpen() && !journal_.open(pathOf(journalFileName()))) ||
        !journal_.append(bytesOf(utf8))) {
      journal_.close();
    }
  }
  if (due) {
    flush();
  }
}

bool AlbumIndex::flush() {
  std::lock_guard writing(writeMutex_);
  int written = 0;
  // The index joins the records' texts, each made once; joining them is
  // cheaper than a copy of the entries, so it happens under the lock.
  std::string utf8 =
      "{\"version\":" + std::to_string(kVersion) + ",\"photos\":[";
  {
    std::lock_guard lock(mutex_);
    if (waiting_ == 0) {
      return true;
    }
    written = std::exchange(waiting_, 0);
    for (auto &[name, entry] : entries_) {
      if (entry.json.empty()) {
        entry.json = recordText(name, entry.photo);
      }
      utf8 += entry.json;
      utf8 += ',';
    }
  }
  if (utf8.back() == ',') {
    utf8.pop_back();
  }
  utf8 += "]}";
  // Closed before the fold: Windows could neither delete an open journal
  // nor make a new one while the old one waits for its last handle, and on
  // Linux a journal kept open past its deletion would take records nobody
  // reads. The next record opens it again.
  journal_.close();
  const bool saved =
      platform::writeFileAtomically(pathOf(indexFileName()), bytesOf(utf8));
  if (saved) {
    // Every journal line is in the index now (the lock keeps new ones out).
    DeleteFileW(pathOf(journalFileName()).c_str());
  } else {
    std::lock_guard lock(mutex_);
    waiting_ += written;
  }
  return saved;
}

std::size_t AlbumIndex::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

} // namespace fotoloom
