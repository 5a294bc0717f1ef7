/*
 * Runs the Python demo service for a test and exchanges files with it in a temporary folder.
 * start() writes the knobs, launches the script and polls for service.ports, whose pairs of words
 * fill the host table that the address getters read. Afterwards setKnobs() replaces the knobs
 * file, while requests() parses the log the service writes and clearRequests() empties it. The
 * object owns both process and folder, so dropping it, even halfway through start(), ends the one
 * and removes the other.
 */
#include "testing/demo_service.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testing/demo_service_hosts.h"
#include "testing/environment.h"

namespace fotoloom::testing {
namespace {

// Writes beside the target and renames over it, so a reader finds the old text or the new one
// rather than half a file. The inner block closes the stream first, so that everything is written
// out before the rename.
void writeAtomically(const std::filesystem::path &path, std::string_view text) {
  const std::filesystem::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  std::filesystem::rename(temporary, path);
}

std::string percentDecoded(std::string_view text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs two characters after the "%": "%41" becomes "A", while a "%" too close to the end is
    // kept as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      result += static_cast<char>(
          std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      result += text[i];
    }
  }
  return result;
}

// Keeps empty parts, so fields hold their positions: "a", two tabs and "b" give three parts. An
// empty text gives one empty part, not none.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) {
      return parts;
    }
    start = end + 1;
  }
}

} // namespace

std::unique_ptr<DemoService> DemoService::start(std::string_view knobs,
                                                std::string_view exportSizes) {
  // The constructor is private, so std::make_unique cannot be used here.
  std::unique_ptr<DemoService> service(new DemoService);
  try {
    service->folder_ = makeTempFolder("fotoloom-demo");
  } catch (const std::runtime_error &error) {
    std::fprintf(stderr, "demo service: %s\n", error.what());
    return nullptr;
  }
  // Written before the launch, so the service finds its knobs from the very start.
  service->setKnobs(knobs);
  const std::string script =
      (sourceFolder() / "tools" / "demo_service" / "demo_service.py").string();
  const std::string state = service->folder_.string();
  const std::string photos = (service->folder_ / "photos").string();
  const std::string sizes(exportSizes);
  std::vector<std::string> arguments = {"python3", script, "--state-dir",
                                        state};
  if (!sizes.empty()) {
    arguments.insert(arguments.end(),
                     {"--photo-root", photos, "--photo-sizes", sizes});
  }
  for (std::string &argument : demoHostArguments())
    arguments.push_back(std::move(argument));
  service->process_ = std::make_unique<ChildProcess>(arguments);
  if (!service->process_->running()) {
    std::fprintf(stderr, "demo service: cannot start python3\n");
    return nullptr;
  }

  const auto ports = service->folder_ / "service.ports";
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The ports file is the sign that the service is ready. Checking the process in each round
  // reports an early crash at once instead of after the full 30 seconds.
  while (!std::filesystem::exists(ports)) {
    if (!service->process_->running()) {
      std::fprintf(stderr, "demo service: ended before it was ready\n");
      return nullptr;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "demo service: not ready within 30 s\n");
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::istringstream lines(readFileBytes(ports));
  std::string role, value;
  while (lines >> role >> value) {
    service->hosts_[role] = value;
  }
  return service;
}

DemoService::~DemoService() {
  // Must come before the folder is removed, or the service could still be writing into it.
  process_.reset(); // ends the service
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

// Changes the environment of the whole process, and nothing here restores it when the object goes
// away.
void DemoService::pointProgramHere() const {
  setEnvironment("FOTOLOOM_LOGIN_HOST", loginHost().c_str());
  setEnvironment("FOTOLOOM_MAIN_SITE", mainSite().c_str());
  setEnvironment("FOTOLOOM_ALBUM_HOST", albumHost().c_str());
  setEnvironment("SSL_CERT_FILE", caFile().c_str());
}

void DemoService::setKnobs(std::string_view knobs) const {
  writeAtomically(folder_ / "knobs.json", knobs);
}

std::vector<LoggedRequest> DemoService::requests() const {
  std::vector<LoggedRequest> result;
  std::istringstream lines(readFileBytes(folder_ / "requests.log"));
  std::string line;
  while (std::getline(lines, line)) {
    // Splitting comes before decoding, so a tab encoded inside a field does not shift the ones
    // after it. Lines with fewer than five fields are skipped.
    const auto fields = split(line, '\t');
    if (fields.size() < 5) {
      continue;
    }
    LoggedRequest request;
    request.role = percentDecoded(fields[0]);
    request.path = percentDecoded(fields[2]);
    for (const auto &pair : split(percentDecoded(fields[3]), '&')) {
      const auto equals = pair.find('=');
      if (!pair.empty()) {
        // Cut at the first "=", so "k=a=b" gives "a=b" for "k"; a name without "=" gets an empty
        // value, and of a repeated name the last value stays.
        request.query[pair.substr(0, equals)] =
            equals == std::string::npos ? "" : pair.substr(equals + 1);
      }
    }
    const std::string cookie = percentDecoded(fields[4]);
    // The leading "=" tells an empty Cookie header from a missing one: the field "=" means present
    // but empty, an empty field means none was sent.
    request.hasCookie = cookie.starts_with("=");
    request.cookie = request.hasCookie ? cookie.substr(1) : "";
    result.push_back(std::move(request));
  }
  return result;
}

std::string DemoService::exportedPhoto(std::string_view picName,
                                       std::string_view size) const {
  // As the service names the files: all but letters, digits and "_.-~"
  // percent-encoded.
  std::string name;
  for (const char c : picName) {
    // Without the cast a byte above 127 could be negative and print as eight hex digits instead of
    // two.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || c == '_' || c == '.' || c == '-' ||
        c == '~') {
      name += c;
    } else {
      // Room for "%", two hex digits and the closing NUL; a space becomes "%20".
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      name += escaped;
    }
  }
  return readFileBytes(folder_ / "photos" / std::string(size) / name);
}

void DemoService::clearRequests() const {
  std::ofstream(folder_ / "requests.log", std::ios::trunc);
}

} // namespace fotoloom::testing
