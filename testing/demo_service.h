// The demo service (tools/demo_service) as a child process of a test.
//
// Threads: an object belongs to the thread that made it; requests() may be
// called from any thread while no other call runs.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "testing/child_process.h"
#include "testing/test_files.h"

namespace fotoloom::testing {

// One request as the demo service logged it. Texts are UTF-8.
struct LoggedRequest {
  std::string role; // "login", "main", "album" or "image"
  std::string path;
  std::map<std::string, std::string> query;
  bool hasCookie = false;
  std::string cookie; // the Cookie header
};

class DemoService {
public:
  // Starts the service in a fresh folder with `knobs` (JSON, UTF-8; see
  // tools/demo_service/README.md) and waits until it listens. When
  // `exportSizes` is not empty (e.g. "large"), the photo files of those
  // sizes are also written beneath photoFolder(). Null when it did not come
  // up within 30 s (the reason is printed).
  static std::unique_ptr<DemoService> start(std::string_view knobs = "{}",
                                            std::string_view exportSizes = {});
  // Ends the service and removes its folder.
  ~DemoService();
  DemoService(const DemoService &) = delete;
  DemoService &operator=(const DemoService &) = delete;

  // "127.0.0.1:port" of each host.
  const std::string &loginHost() const { return hosts_.at("login"); }
  const std::string &mainSite() const { return hosts_.at("main"); }
  const std::string &albumHost() const { return hosts_.at("album"); }
  const std::string &imageHost() const { return hosts_.at("image"); }
  // The certificate authority that signed the service's certificate.
  const std::string &caFile() const { return hosts_.at("ca"); }
  // The service's folder.
  const std::filesystem::path &folder() const { return folder_; }
  // The bytes the service serves for photo `picName` (UTF-8) in `size`,
  // from the files it exports for the sizes given to start(); empty when
  // that size was not exported.
  std::string exportedPhoto(std::string_view picName,
                            std::string_view size) const;

  // Points this process at the service: FOTOLOOM_LOGIN_HOST,
  // FOTOLOOM_MAIN_SITE, FOTOLOOM_ALBUM_HOST and SSL_CERT_FILE.
  void pointProgramHere() const;

  // Replaces the knobs; the service reads them before its next reply.
  void setKnobs(std::string_view knobs) const;

  // The requests logged so far, and forgetting them.
  std::vector<LoggedRequest> requests() const;
  void clearRequests() const;

private:
  DemoService() = default;

  std::filesystem::path folder_;
  std::map<std::string, std::string> hosts_;
  std::unique_ptr<ChildProcess> process_;
};

} // namespace fotoloom::testing
