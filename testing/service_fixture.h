// A test fixture for the service client's jobs: one demo service for the
// test suite, and per test a fresh AppState, a test window, and an empty
// program folder.
//
// Threads: the test's thread; the jobs may run on threads of their own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "job_api/job_context.h"
#include "testing/demo_service.h"
#include "testing/test_window.h"
#include "testing/virtual_pacer.h"

namespace fotoloom::testing {

class ServiceFixture : public ::testing::Test {
protected:
  // Starts the demo service and points the program at it.
  static void SetUpTestSuite() { startService({}); }
  // As SetUpTestSuite, with the photo files of `exportSizes` (e.g. "large")
  // written for exportedPhoto; a suite that compares photo bytes starts the
  // service this way. Exporting costs time at every change of the knobs.
  static void startService(std::string_view exportSizes);
  static void TearDownTestSuite();
  // initAppState, the default knobs, an empty request log, fresh throttle
  // gates (processThrottles().renew()), a fresh program folder (holding the
  // state folder, XDG_STATE_HOME, as "state") and window. The session
  // cookies of an earlier sign-in in this suite are put back, so that a
  // test need not sign in again.
  void SetUp() override;
  void TearDown() override;

  static DemoService &service() { return *service_; }
  TestWindow &window() { return *window_; }
  // What the jobs under test work on: the process's record, the test
  // window and a clock that moves only when the job pauses.
  JobContext job() { return {appState(), *window_, pacer_}; }
  VirtualPacer &pacer() { return pacer_; }
  const std::filesystem::path &programFolder() const { return folder_; }

  // Runs the sign-in (runQrLogin) unless this suite has signed in before.
  void signIn();
  // The owner's profile address on the demo's main site.
  std::string profileAddress(std::string_view uid = "1234567890") const;
  // Types `address` into 编辑框1 and runs the analysis.
  void analyse(const std::string &address);

  // The operating system's path of a program path.
  static std::filesystem::path hostPath(std::u16string_view programPath);

  // The requests that the service saw for `path` since the last clear.
  static std::vector<LoggedRequest> requestsTo(std::string_view path);

private:
  static std::unique_ptr<DemoService> service_;
  static std::string cookies_;
  std::unique_ptr<TestWindow> window_;
  VirtualPacer pacer_;
  std::filesystem::path folder_;
};

} // namespace fotoloom::testing
