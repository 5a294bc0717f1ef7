#include "testing/service_fixture.h"

#include <cstdlib>

#include "job_api/app_state.h"
#include "job_api/controls.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "service/service_throttles.h"
#include "service/window_jobs.h"
#include "testing/environment.h"
#include "testing/test_files.h"

namespace fotoloom::testing {

std::unique_ptr<DemoService> ServiceFixture::service_;
std::string ServiceFixture::cookies_;

void ServiceFixture::startService(std::string_view exportSizes) {
  service_ = DemoService::start("{}", exportSizes);
  ASSERT_NE(service_, nullptr);
  service_->pointProgramHere();
  cookies_.clear();
}

void ServiceFixture::TearDownTestSuite() {
  service_.reset();
  platform::testing::setProgramFolder({});
}

void ServiceFixture::SetUp() {
  ASSERT_NE(service_, nullptr);
  initAppState();
  appState().sessionCookies = cookies_;
  service_->setKnobs("{}");
  service_->clearRequests();
  // No throttle of an earlier test holds this one back.
  processThrottles().renew();
  folder_ = makeTempFolder("fotoloom-program");
  platform::chooseProgramFolder(
      std::u16string_view(platform::wideFromUtf8(folder_.string())));
  // The request log goes under the test's folder, never the user's.
  testing::setEnvironment(testing::userStateVariable(),
                          (folder_ / "state").string().c_str());
  window_ = std::make_unique<TestWindow>();
}

void ServiceFixture::TearDown() {
  window_.reset();
  releaseAppState();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void ServiceFixture::signIn() {
  if (!cookies_.empty()) {
    return;
  }
  service_->setKnobs(R"({"confirm_after_polls": 1})");
  runQrLogin(job());
  cookies_ = appState().sessionCookies;
  ASSERT_NE(cookies_.find("SUB="), std::string::npos) << cookies_;
  service_->setKnobs("{}");
  service_->clearRequests();
}

std::string ServiceFixture::profileAddress(std::string_view uid) const {
  return "https://" + service_->mainSite() + "/u/" + std::string(uid);
}

void ServiceFixture::analyse(const std::string &address) {
  window_->setText(Control::编辑框1, platform::programText(address));
  runAlbumAnalysis(job());
}

std::filesystem::path
ServiceFixture::hostPath(std::u16string_view programPath) {
  return testing::utf8Path(platform::hostPath(programPath));
}

std::vector<LoggedRequest> ServiceFixture::requestsTo(std::string_view path) {
  std::vector<LoggedRequest> found;
  for (auto &request : service_->requests()) {
    if (request.path == path) {
      found.push_back(std::move(request));
    }
  }
  return found;
}

} // namespace fotoloom::testing
