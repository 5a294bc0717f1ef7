/*
 * Runs the platform's file calls in a temporary folder and checks the outcome on the disk through
 * std::filesystem and streams, so that the layer is not judged by its own answers. The fixture
 * names the same entry in two ways: host() for the checks, programPath() or widePath() for the
 * calls under test. Tests of error codes set the last error to 0 before the call, so a code left
 * by an earlier one cannot pass for the expected one. The program folder tests change process-wide
 * state and put it back themselves.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "testing/temp_folder_test.h"

// In namespace fotoloom, as the callers are: on Windows that is where the
// layer's A forms (program text in 936) come before the system's.
namespace fotoloom {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

// Binary mode keeps line ends as they are on Windows. A file that cannot be opened reads as an
// empty text, so tests of empty files also check the size.
std::string contentOf(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Sorted because directory iteration has no fixed order, which lets tests compare the whole list
// and notice a leftover temporary file.
std::vector<std::string> namesIn(const fs::path &folder) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(folder))
    names.push_back([](const std::u8string &name) {
      // u8string gives UTF-8 on every system but in char8_t, so the bytes are copied into a plain
      // string that compares with the literals here.
      return std::string(name.begin(), name.end());
    }(entry.path().filename().u8string()));
  std::sort(names.begin(), names.end());
  return names;
}

// A temporary folder, known both as a host path and as a program path.
class FileSystemTest : public fotoloom::testing::TempFolderTest {};

TEST_F(FileSystemTest, CreatesOneFolderLevel) {
  ASSERT_TRUE(fs::create_directory(host("present")));
  { std::ofstream(host("file")) << "x"; }
  struct Case {
    const char *name;
    BOOL result;
    DWORD error;
  };
  // An existing file blocks the name as much as a folder does, and a file in the parent's place
  // counts as a missing path.
  const Case cases[] = {
      {"new", TRUE, 0},
      {"照片\\", TRUE, 0}, // trailing separator, Chinese name
      {"present", FALSE, ERROR_ALREADY_EXISTS},
      {"file", FALSE, ERROR_ALREADY_EXISTS},
      {"missing\\child", FALSE, ERROR_PATH_NOT_FOUND},
      {"file\\child", FALSE, ERROR_PATH_NOT_FOUND},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_EQ(CreateDirectoryA(programPath(c.name).c_str(), nullptr), c.result);
    // The last error is only meaningful after a failure, so successful cases do not look at it.
    if (!c.result) {
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
  EXPECT_TRUE(fs::is_directory(host("new")));
  EXPECT_TRUE(fs::is_directory(host("照片")));
  EXPECT_FALSE(fs::exists(host("missing")));
}

TEST_F(FileSystemTest, DotComponentsAreRefused) {
  ASSERT_TRUE(fs::create_directory(host("a")));
  // Covers the dots at the start, in the middle and alone, and with "/" as well as "\".
  // "a\..\escaped" would otherwise create a folder beside "a".
  for (const char *name :
       {"a\\..\\escaped", "..\\escaped", "a\\.\\inner", "a/../escaped", ".."}) {
    SCOPED_TRACE(name);
    SetLastError(0);
    EXPECT_FALSE(CreateDirectoryA(programPath(name).c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_FALSE(platform::writeWholeFile(programPath(name), bytesOf("x")));
    EXPECT_FALSE(
        platform::writeFileAtomically(programPath(name), bytesOf("x")));
  }
  // Neither the folder call nor the two writes may have created anything, temporary files
  // included.
  EXPECT_EQ(namesIn(root_), std::vector<std::string>{"a"});
  EXPECT_TRUE(fs::is_empty(host("a")));
  // Dots inside a name are only characters.
  EXPECT_TRUE(CreateDirectoryA(programPath("a...b").c_str(), nullptr));
  EXPECT_TRUE(platform::writeWholeFile(programPath("a\\.hidden"), {}));
}

TEST(HostPath, MapsSeparatorsAfterConvertingTheText) {
  struct Case {
    std::string program;
    std::string host;
  };
  // The doubled separator shows that empty components are kept rather than merged or refused.
  const Case cases[] = {
      {"\\photos\\a.jpg", "/photos/a.jpg"},
      {"rel/a\\b", "rel/a/b"},
      // 0x5C ends the GBK pair of this character and is no separator.
      {"x\\\x95\x5C\\\xD5\xD5\xC6\xAC", "x/昞/照片"},
      {"a\\\\b", "a//b"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(platform::hostPath(c.program), c.host);
  SetLastError(0);
  EXPECT_EQ(platform::hostPath(""), "");
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // The length is given because a view built from the literal alone would end at the embedded
  // zero.
  EXPECT_EQ(platform::hostPath(std::string_view("a\0b", 3)), "");
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST_F(FileSystemTest, WritesWholeFiles) {
  const std::string path = programPath("照片.jpg");
  ASSERT_TRUE(platform::writeWholeFile(path, bytesOf("first content")));
  EXPECT_EQ(contentOf(host("照片.jpg")), "first content");
  // Shorter than the content before it: if the file were not emptied first, "short" over "first
  // content" would read "short content".
  ASSERT_TRUE(platform::writeWholeFile(path, bytesOf("short")));
  EXPECT_EQ(contentOf(host("照片.jpg")), "short");
  ASSERT_TRUE(platform::writeWholeFile(path, {}));
  EXPECT_TRUE(fs::exists(host("照片.jpg")));
  EXPECT_EQ(fs::file_size(host("照片.jpg")), 0u);

  ASSERT_TRUE(fs::create_directory(host("folder")));
  struct Case {
    const char *name;
    DWORD error;
  };
  // The two kinds of write meet these errors at different points. In the Linux layer the atomic
  // one cannot create its temporary file in a missing folder, but for "folder" it writes the file
  // and fails only at the rename, after which it has to clean up.
  for (const Case &c : {Case{"missing\\a.jpg", ERROR_PATH_NOT_FOUND},
                        Case{"folder", ERROR_ACCESS_DENIED}}) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_FALSE(platform::writeWholeFile(programPath(c.name), bytesOf("x")));
    EXPECT_EQ(GetLastError(), c.error);
    SetLastError(0);
    EXPECT_FALSE(
        platform::writeFileAtomically(programPath(c.name), bytesOf("x")));
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_TRUE(fs::is_directory(host("folder")));
  EXPECT_TRUE(fs::is_empty(host("folder")));
  // The atomic write that failed took its temporary file away.
  EXPECT_EQ(namesIn(root_), (std::vector<std::string>{"folder", "照片.jpg"}));
}

TEST_F(FileSystemTest, AtomicWriteReplacesAndLeavesNoTemporaryFile) {
  const std::string path = programPath("相册\\a.jpg");
  ASSERT_TRUE(CreateDirectoryA(programPath("相册").c_str(), nullptr));
  ASSERT_TRUE(platform::writeFileAtomically(path, bytesOf("old bytes")));
  ASSERT_TRUE(platform::writeFileAtomically(path, bytesOf("new")));
  EXPECT_EQ(contentOf(host("相册/a.jpg")), "new");
  // With no bytes the temporary file is still created and renamed, so an empty file must appear.
  ASSERT_TRUE(platform::writeFileAtomically(programPath("相册\\b.jpg"), {}));
  EXPECT_EQ(namesIn(host("相册")),
            (std::vector<std::string>{"a.jpg", "b.jpg"}));
  EXPECT_EQ(fs::file_size(host("相册/b.jpg")), 0u);
}

TEST_F(FileSystemTest, DeletesFiles) {
  ASSERT_TRUE(platform::writeWholeFile(programPath("a.jpg"), bytesOf("x")));
  ASSERT_TRUE(fs::create_directory(host("folder")));
  EXPECT_TRUE(DeleteFileA(programPath("a.jpg").c_str()));
  EXPECT_FALSE(fs::exists(host("a.jpg")));
  struct Case {
    const char *name;
    DWORD error;
  };
  // "a.jpg" was deleted just above, so its case is a second deletion. The next one differs only in
  // the missing parent, which has to give another error.
  for (const Case &c : {Case{"a.jpg", ERROR_FILE_NOT_FOUND},
                        Case{"missing\\a.jpg", ERROR_PATH_NOT_FOUND},
                        Case{"folder", ERROR_ACCESS_DENIED}}) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_FALSE(DeleteFileA(programPath(c.name).c_str()));
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(FileSystemTest, ConcurrentAtomicWritersEachSucceed) {
  const std::string path = programPath("same.jpg");
  // Different letters and lengths (65536 and 32768 bytes) make a mixture of the two recognisable:
  // it would equal neither text.
  const std::vector<std::uint8_t> a(1 << 16, 'a'), b(1 << 15, 'b');
  std::thread other([&] {
    for (int i = 0; i < 20; ++i)
      EXPECT_TRUE(platform::writeFileAtomically(path, b));
  });
  for (int i = 0; i < 20; ++i)
    EXPECT_TRUE(platform::writeFileAtomically(path, a));
  other.join();
  // Which thread renames last is open, so either content is right as long as it is whole.
  const std::string content = contentOf(host("same.jpg"));
  EXPECT_TRUE(content == std::string(a.begin(), a.end()) ||
              content == std::string(b.begin(), b.end()));
  EXPECT_EQ(namesIn(root_), std::vector<std::string>{"same.jpg"});
}

#ifdef _WIN32
// Windows refuses to replace a file that a reader holds open without delete
// sharing: the write gives up after its bounded retries and says so, and
// leaves the file and the folder as they were.
TEST_F(FileSystemTest, AReplaceRefusedForGoodIsReported) {
  const std::string path = programPath("held.jpg");
  ASSERT_TRUE(platform::writeFileAtomically(path, bytesOf("old")));
  const HANDLE reader =
      ::CreateFileW(host("held.jpg").c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  SetLastError(0);
  // Only the final rename is refused; the new bytes were already in the temporary file, which has
  // to be gone afterwards.
  EXPECT_FALSE(platform::writeFileAtomically(path, bytesOf("new")));
  const DWORD error = GetLastError();
  EXPECT_TRUE(error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
      << error;
  ::CloseHandle(reader);
  EXPECT_EQ(contentOf(host("held.jpg")), "old");
  EXPECT_EQ(namesIn(root_), std::vector<std::string>{"held.jpg"});
  // The same call succeeds once the reader's handle is closed, so the refusal came from that
  // handle and left no lasting state.
  EXPECT_TRUE(platform::writeFileAtomically(path, bytesOf("new")));
  EXPECT_EQ(contentOf(host("held.jpg")), "new");
}
#endif

// Names beyond code page 936 reach the disk whole through the wide forms,
// and those that differ only in such characters stay apart.
TEST_F(FileSystemTest, WideFormsKeepEveryCharacter) {
  // In code page 936 the first two names would both turn into a cat followed by question marks,
  // and creating the second folder would fail as already existing.
  const char *names[] = {"猫😀", "猫😺", "a#b c", "日本語の写真", "ok"};
  for (const char *name : names) {
    SCOPED_TRACE(name);
    const std::u16string folder = widePath(name);
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // Repeats the folder's own name as the start of the file names: the folder "ok" gets "ok\ok1",
    // "ok\ok2" and "ok\ok3", so each name is tested as a folder and as part of a file name.
    const std::u16string file =
        folder + u"\\" + folder.substr(folder.rfind(u'\\') + 1);
    EXPECT_TRUE(platform::writeWholeFile(file + u"1", bytesOf("one")));
    EXPECT_TRUE(platform::writeFileAtomically(file + u"2", bytesOf("two")));
    platform::FileReplacement replacement(file + u"3");
    ASSERT_TRUE(replacement.valid());
    EXPECT_TRUE(replacement.write(bytesOf("thr")) && replacement.commit());
    const std::string utf8(name);
    EXPECT_EQ(contentOf(host(utf8 + "/" + utf8 + "1")), "one");
    EXPECT_EQ(contentOf(host(utf8 + "/" + utf8 + "2")), "two");
    EXPECT_EQ(contentOf(host(utf8 + "/" + utf8 + "3")), "thr");
    EXPECT_TRUE(DeleteFileW((file + u"1").c_str()));
    EXPECT_FALSE(DeleteFileW((file + u"1").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The replacement object is still alive here, so it was commit and not the destructor that
    // made its temporary name disappear.
    EXPECT_EQ(namesIn(host(utf8)),
              (std::vector<std::string>{utf8 + "2", utf8 + "3"}));
  }
  // One folder per name: had two names fallen together, there would be fewer than five.
  EXPECT_EQ(namesIn(root_).size(), std::size(names));
}

TEST_F(FileSystemTest, WideFormsRefuseWhatTheNarrowOnesRefuse) {
  ASSERT_TRUE(fs::create_directory(host("a")));
  for (const char *name : {"a\\..\\escaped", "..\\😀", "a\\.\\inner", ".."}) {
    SCOPED_TRACE(name);
    const std::u16string path = widePath(name);
    SetLastError(0);
    EXPECT_FALSE(CreateDirectoryW(path.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_FALSE(platform::writeWholeFile(path, bytesOf("x")));
    EXPECT_FALSE(platform::writeFileAtomically(path, bytesOf("x")));
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  }
  SetLastError(0);
  // A null path is treated as an empty one and must not be read.
  EXPECT_FALSE(CreateDirectoryW(nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(platform::hostPath(std::u16string_view(u"a\0b", 3)), "");
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  EXPECT_EQ(namesIn(root_), std::vector<std::string>{"a"});
}

TEST(ProgramFolder, AWideFolderStaysWhole) {
  // Starts from the executable's folder, whatever an earlier test in the same process has set.
  platform::testing::setProgramFolder("");
  const std::u16string executable = platform::programFolderW();
  EXPECT_EQ(platform::programText(executable), platform::programFolder());
  platform::chooseProgramFolder(std::u16string_view(u"\\tmp\\备份😀"));
  EXPECT_EQ(platform::programFolderW(), u"\\tmp\\备份😀");
  // The emoji is a surrogate pair, two UTF-16 units, and each unit becomes one "?"; the Chinese
  // characters exist in code page 936 and stay.
  EXPECT_EQ(platform::programFolder(), platform::programText("\\tmp\\备份??"));
  // Restores the default for the tests that follow; the answer must equal the one from before the
  // change.
  platform::chooseProgramFolder(std::u16string_view());
  EXPECT_EQ(platform::programFolderW(), executable);
}

} // namespace
} // namespace fotoloom
