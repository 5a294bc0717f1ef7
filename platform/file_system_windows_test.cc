// What only Windows shows of the file layer: the attributes its files get.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/file_system.h"
#include "platform/state_files.h"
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

} // namespace
