// TempFolderTest: a test fixture with a fresh temporary folder, known both
// as a host path and as a program path, removed after each test.
//
// Threads: the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/codepage.h"
#include "testing/test_files.h"

namespace fotoloom::testing {

class TempFolderTest : public ::testing::Test {
protected:
  void SetUp() override { root_ = makeTempFolder("fotoloom-test"); }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // `utf8Name` (with "/" separators) inside the folder, as a host path.
  std::filesystem::path host(std::string_view utf8Name) const {
    return root_ / std::filesystem::path(
                       std::u8string(utf8Name.begin(), utf8Name.end()));
  }
  // `utf8Name` (with "\" separators) inside the folder, as a program path:
  // code page 936 with "\" separators.
  std::string programPath(std::string_view utf8Name) const {
    std::string folder = root_.string();
    std::replace(folder.begin(), folder.end(), '/', '\\');
    return platform::programText(folder + "\\" + std::string(utf8Name));
  }

  // The same as a wide program path (UTF-16), every character kept.
  std::u16string widePath(std::string_view utf8Name) const {
    std::string folder = root_.string();
    std::replace(folder.begin(), folder.end(), '/', '\\');
    return platform::wideFromUtf8(folder + "\\" + std::string(utf8Name));
  }

  std::filesystem::path root_;
};

} // namespace fotoloom::testing
