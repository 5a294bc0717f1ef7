// What only Windows shows of the file layer: the attributes its files get
// and the form of the paths it hands to the system.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/codepage.h"
#include "platform/file_queries.h"
#include "platform/file_system.h"
#include "platform/state_files.h"
#include "platform/wide_path_windows.h"
#include "testing/temp_folder_test.h"

namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

class FileAttributesTest : public fotoloom::testing::TempFolderTest {
protected:
  bool hidden(std::string_view name) const {
    const std::u16string path = widePath(name);
    const DWORD attributes =
        ::GetFileAttributesW(reinterpret_cast<const wchar_t *>(path.c_str()));
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << name;
    return (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
  }
};

// Each writer twice over the same file: the second write replaces or
// reopens what the first one left, and neither may change what it shows.
TEST_F(FileAttributesTest, ADotNameStaysHiddenAfterEveryWrite) {
  using Writer = std::function<bool(std::u16string_view, std::string_view)>;
  const struct {
    const char *how;
    Writer write;
  } writers[] = {
      {"atomically",
       [](std::u16string_view path, std::string_view text) {
         return platform::writeFileAtomically(path, bytesOf(text));
       }},
      {"piece by piece",
       [](std::u16string_view path, std::string_view text) {
         platform::FileReplacement file(path);
         return file.write(bytesOf(text)) && file.commit();
       }},
      {"whole",
       [](std::u16string_view path, std::string_view text) {
         return platform::writeWholeFile(path, bytesOf(text));
       }},
      {"appended",
       [](std::u16string_view path, std::string_view text) {
         return platform::appendToFile(path, bytesOf(text));
       }},
  };
  const struct {
    const char *name;
    bool hidden;
  } names[] = {
      {".fotoloom-index.json", true},
      {".fotoloom-index.journal", true},
      {"照片.jpg", false},
      {"a.b", false},
  };
  for (const auto &writer : writers) {
    std::filesystem::create_directory(host(writer.how));
    for (const auto &file : names) {
      SCOPED_TRACE(std::string(writer.how) + " " + file.name);
      const std::string name = std::string(writer.how) + "\\" + file.name;
      for (std::string_view text : {"first", "second"}) {
        ASSERT_TRUE(writer.write(widePath(name), text));
        EXPECT_EQ(hidden(name), file.hidden) << text;
      }
    }
  }
}

TEST(LongPathForm, LiftsTheLimitOnceAPathIsAbsolute) {
  const struct {
    const wchar_t *path;
    const wchar_t *form;
  } cases[] = {
      {L"C:\\Users\\u\\相册\\a.jpg", L"\\\\?\\C:\\Users\\u\\相册\\a.jpg"},
      {L"z:\\", L"\\\\?\\z:\\"},
      {L"C:\\photos\\", L"\\\\?\\C:\\photos\\"},
      {L"\\\\server\\share\\a", L"\\\\?\\UNC\\server\\share\\a"},
      // The system would cut these; the long form keeps what it is given.
      {L"C:\\album. \\photo.jpg.", L"\\\\?\\C:\\album\\photo.jpg"},
      // Not absolute, or no clean-up possible: as given.
      {L"album\\a.jpg", L"album\\a.jpg"},
      {L"\\album\\a.jpg", L"\\album\\a.jpg"},
      {L"C:album", L"C:album"},
      {L"C:\\a\\\\b", L"C:\\a\\\\b"},
      {L"C:\\a\\ .\\b", L"C:\\a\\ .\\b"},
      {L"\\\\?\\C:\\a", L"\\\\?\\C:\\a"},
      {L"\\\\.\\pipe\\p", L"\\\\.\\pipe\\p"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(platform::internal::longPathForm(c.path), c.form);
  }
}

// An album path of 300 characters, joined as the download joins it (owner
// folder, album folder, photo), reaches the file calls in the long form,
// which Windows needs for it whether or not its long-path policy is on,
// and the files there work end to end.
TEST_F(FileAttributesTest, AnAlbumPathOfAnyLengthReachesTheFileCalls) {
  const std::u16string owner = widePath("") + std::u16string(90, u'主');
  const std::u16string album = owner + u"\\" + std::u16string(110, u'册');
  std::u16string photo = album + u"\\";
  photo += std::u16string(300 - photo.size() - 4, u'p') + u".jpg";
  ASSERT_EQ(photo.size(), 300u);

  const std::wstring form = platform::internal::widePath(photo);
  EXPECT_EQ(form, L"\\\\?\\" + std::wstring(photo.begin(), photo.end()));
  // What a person reads keeps the plain form.
  EXPECT_EQ(platform::hostPath(photo), platform::utf8Text(photo));

  ASSERT_TRUE(platform::CreateDirectoryW(owner.c_str(), nullptr));
  ASSERT_TRUE(platform::CreateDirectoryW(album.c_str(), nullptr));
  ASSERT_TRUE(platform::writeFileAtomically(photo, bytesOf("jpeg")));
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(platform::readWholeFile(photo, bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "jpeg");
  EXPECT_EQ(platform::fileLength(photo), 4u);
  std::vector<std::u16string> names;
  ASSERT_TRUE(platform::folderEntries(album, names));
  EXPECT_EQ(names, std::vector<std::u16string>{photo.substr(album.size() + 1)});
  EXPECT_TRUE(platform::DeleteFileW(photo.c_str()));
}

} // namespace
