// Fotoloom.exe itself, as a child process: what it carries (icon, version,
// manifest) and how it starts and ends with its window.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/child_process.h"
#include "testing/demo_service.h"
#include "testing/environment.h"
#include "testing/test_files.h"

namespace fotoloom {
namespace {

using Clock = std::chrono::steady_clock;

// Converts in two calls: the first, without a buffer, returns the length needed, and the second
// fills a string of that length. The byte count is passed explicitly, so no terminator is counted,
// and an empty input gives an empty path.
std::wstring widePathOf(const std::string &utf8) {
  const int needed = ::MultiByteToWideChar(
      CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring path(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                        path.data(), needed);
  return path;
}

std::wstring programPath() { return widePathOf(FOTOLOOM_PROGRAM_EXE); }

// The executable's resources, without running it.
class ProgramImage {
public:
  // Maps the file as data, so none of its code runs. A file that cannot be loaded leaves module_
  // null, which the test asserts against before it reads resources.
  explicit ProgramImage(const std::wstring &path)
      : module_(LoadLibraryExW(path.c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE |
                                   LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~ProgramImage() {
    if (module_ != nullptr)
      FreeLibrary(module_);
  }
  ProgramImage(const ProgramImage &) = delete;
  ProgramImage &operator=(const ProgramImage &) = delete;

  HMODULE module() const { return module_; }
  std::string resource(const wchar_t *name, const wchar_t *type) const {
    // Each step runs only if the one before it succeeded. An absent resource gives an empty
    // string, the same as one of zero length; the bytes are copied, so the result may outlive the
    // module.
    HRSRC found = FindResourceW(module_, name, type);
    HGLOBAL loaded = found != nullptr ? LoadResource(module_, found) : nullptr;
    const char *bytes = loaded != nullptr
                            ? static_cast<const char *>(LockResource(loaded))
                            : nullptr;
    return bytes == nullptr
               ? std::string()
               : std::string(bytes, SizeofResource(module_, found));
  }

private:
  HMODULE module_;
};

// The sizes (in pixels) of the icon group `bytes` (GRPICONDIR).
std::vector<int> iconSizes(const std::string &bytes) {
  std::vector<int> sizes;
  if (bytes.size() < 6)
    return sizes;
  // The count is a little-endian 16-bit number at offset 4; the unsigned casts keep a byte above
  // 127 from turning negative.
  const std::size_t count = static_cast<unsigned char>(bytes[4]) |
                            static_cast<unsigned char>(bytes[5]) << 8;
  // Entries of 14 bytes follow the 6-byte header. The second condition stops at the end of the
  // data whatever the count says: two entries need 6 + 14 * 2 = 34 bytes.
  for (std::size_t i = 0; i < count && 6 + 14 * (i + 1) <= bytes.size(); ++i) {
    // The width has one byte, so 256 is stored as 0.
    const int width = static_cast<unsigned char>(bytes[6 + 14 * i]);
    sizes.push_back(width == 0 ? 256 : width);
  }
  return sizes;
}

// Reads both executables from disk without starting them. The table holds what differs: only the
// window program is expected to name the common controls and per-monitor DPI and to carry the
// DONATION resource.
TEST(ProgramTest, BothExecutablesCarryIconVersionAndManifest) {
  const struct {
    std::wstring path;
    const wchar_t *fileName;
    std::vector<const char *> manifest;
    bool window;
  } executables[] = {
      {programPath(),
       L"Fotoloom.exe",
       {"Microsoft.Windows.Common-Controls", "version=\"6.0.0.0\"",
        "<longPathAware", ">true</longPathAware>", ">PerMonitorV2"},
       true},
      {widePathOf(FOTOLOOM_CLI_EXE),
       L"fotoloom-cli.exe",
       {"<longPathAware", ">true</longPathAware>"},
       false},
  };
  for (const auto &executable : executables) {
    SCOPED_TRACE(std::filesystem::path(executable.fileName).string());
    ProgramImage image(executable.path);
    ASSERT_NE(image.module(), nullptr);
    const std::vector<int> sizes =
        iconSizes(image.resource(L"FOTOLOOM", RT_GROUP_ICON));
    for (int size : {16, 32, 48, 256}) {
      EXPECT_NE(std::find(sizes.begin(), sizes.end(), size), sizes.end())
          << size;
    }
    // An executable's manifest is resource 1 of type 24. It is searched as plain text, so a change
    // of spacing or quotes inside a wanted part fails the test.
    const std::string manifest =
        image.resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    for (const char *wanted : executable.manifest) {
      EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted;
    }
    EXPECT_EQ(!image.resource(L"DONATION", RT_RCDATA).empty(),
              executable.window);

    DWORD ignored = 0;
    const DWORD size =
        GetFileVersionInfoSizeW(executable.path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(
        GetFileVersionInfoW(executable.path.c_str(), 0, size, info.data()));
    // This pointer, and name below, point into info, so the buffer has to stay alive and unchanged
    // while they are read.
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\",
                               reinterpret_cast<void **>(&fixed), &length));
    // The major number sits in the high word and the minor in the low one: 2.5 would be
    // 0x00020005.
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), FOTOLOOM_VERSION_MAJOR);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), FOTOLOOM_VERSION_MINOR);
    wchar_t *name = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(),
                               L"\\StringFileInfo\\080404b0\\OriginalFilename",
                               reinterpret_cast<void **>(&name), &length));
    EXPECT_EQ(std::wstring(name), executable.fileName);
  }
}

class ProgramRunTest : public ::testing::Test {
protected:
  void SetUp() override { folder_ = testing::makeTempFolder("fotoloom-exe"); }
  void TearDown() override {
    for (const char *name :
         {"FOTOLOOM_QUIT_AFTER_MS", "FOTOLOOM_SCREENSHOT",
          "FOTOLOOM_LOGIN_HOST", "FOTOLOOM_MAIN_SITE", "FOTOLOOM_ALBUM_HOST"}) {
      // The variables are set in the test's own process; left there, they would reach the tests
      // that run after this one.
      testing::unsetEnvironment(name);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Runs Fotoloom.exe to its end; its exit code, and its output in `output`.
  int run(std::string &output, Clock::duration &took) {
    const auto log = folder_ / "program.out";
    const auto start = Clock::now();
    testing::ChildProcess program({FOTOLOOM_PROGRAM_EXE}, log);
    // The start's own error, when it failed, is still the thread's last.
    const DWORD startError = GetLastError();
    // EXPECT and not ASSERT, as gtest's fatal macros return without a value and this function has
    // to return a code.
    EXPECT_TRUE(program.running()) << "last error " << startError;
    const int code = program.wait();
    took = Clock::now() - start;
    output = testing::readFileBytes(log);
    return code;
  }

  std::filesystem::path folder_;
};

TEST_F(ProgramRunTest, ShowsTheQrCodeSavesAScreenshotAndExitsWithZero) {
  auto service = testing::DemoService::start(R"({"confirm": "manual"})");
  ASSERT_NE(service, nullptr);
  service->pointProgramHere();
  const auto shot = folder_ / "shot.png";
  testing::setEnvironment("FOTOLOOM_QUIT_AFTER_MS", "2500");
  testing::setEnvironment("FOTOLOOM_SCREENSHOT", shot.string().c_str());
  std::string output;
  Clock::duration took{};
  EXPECT_EQ(run(output, took), 0) << output;
  // 10.5 s in all: 2.5 s until the program is told to quit and 8 s of margin for start and end, so
  // a login thread that held up the exit for longer fails here.
  EXPECT_LT(took, std::chrono::milliseconds(2500 + 8000));
  EXPECT_NE(output.find("screenshot: "), std::string::npos) << output;
  const std::string png = testing::readFileBytes(shot);
  ASSERT_GT(png.size(), 24u);
  // A PNG has the byte 0x89 before these letters, so the comparison starts at index 1.
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // The QR code was asked for, so the login thread ran behind the window.
  bool qrAsked = false;
  for (const auto &request : service->requests())
    qrAsked = qrAsked || request.path == "/sso/qrcode/image";
  EXPECT_TRUE(qrAsked);
}

TEST_F(ProgramRunTest, ClosedDuringItsSignInItExitsWithZero) {
  // Nothing listens: the login loop fetches a new code and pauses over and
  // over until the window closes.
  for (const char *name :
       {"FOTOLOOM_LOGIN_HOST", "FOTOLOOM_MAIN_SITE", "FOTOLOOM_ALBUM_HOST"}) {
    testing::setEnvironment(name, "localhost:9");
  }
  testing::setEnvironment("FOTOLOOM_QUIT_AFTER_MS", "700");
  std::string output;
  Clock::duration took{};
  EXPECT_EQ(run(output, took), 0) << output;
  // The exit must not wait for the login loop to succeed, which it cannot here: 8.7 s is the limit
  // from start to end.
  EXPECT_LT(took, std::chrono::milliseconds(700 + 8000));
}

} // namespace
} // namespace fotoloom
