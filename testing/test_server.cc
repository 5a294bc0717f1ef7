/*
 * Turns the log written by the server process into ReceivedRequest values and builds the URLs that
 * lead to that server. The log file is the one source of requests: requests() reads it from the
 * start on each call and connectionsUsed() counts over such a reading, so a later call can return
 * more. The port, scheme and log path used here are set in the constructor.
 */
#include "testing/test_server.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace fotoloom::testing {
namespace {

// Each pair of digits makes one byte, so "4745" gives "GE". An odd last digit is dropped, and
// std::stoi throws when a pair does not start with a hex digit.
std::string unhex(std::string_view hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(
        std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  // The casts keep bytes above 0x7F from reaching std::tolower as negative values, which it does
  // not accept.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

} // namespace

std::optional<std::string>
ReceivedRequest::header(std::string_view name) const {
  for (const auto &[key, value] : headers)
    if (equalsNoCase(key, name))
      return value;
  return std::nullopt;
}

int ReceivedRequest::count(std::string_view name) const {
  int n = 0;
  for (const auto &entry : headers)
    n += equalsNoCase(entry.first, name) ? 1 : 0;
  return n;
}

std::string queryEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      // The high half of the byte comes first, so a space (0x20) becomes %20.
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

std::string TestServer::url(std::string_view pathAndQuery) const {
  return std::string(secure_ ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(port_) + std::string(pathAndQuery);
}

std::string TestServer::localhostUrl(std::string_view pathAndQuery) const {
  return std::string(secure_ ? "https" : "http") +
         "://localhost:" + std::to_string(port_) + std::string(pathAndQuery);
}

std::vector<ReceivedRequest> TestServer::requests() const {
  std::vector<ReceivedRequest> out;
  std::ifstream log(logPath_);
  std::string record;
  while (std::getline(log, record)) {
    std::vector<std::string> fields;
    std::stringstream split(record);
    std::string field;
    while (std::getline(split, field, '\t'))
      fields.push_back(field);
    // std::getline yields no field after a trailing tab, so a record with an empty body splits
    // into four. Padding to five keeps the indexing below in range.
    fields.resize(5);
    ReceivedRequest request;
    request.connection = std::atoi(fields[0].c_str());
    request.tls = fields[1] == "1";
    request.line = unhex(fields[2]);
    request.rawHeaders = unhex(fields[3]);
    request.body = unhex(fields[4]);
    std::size_t start = 0;
    while (start < request.rawHeaders.size()) {
      std::size_t end = request.rawHeaders.find("\r\n", start);
      if (end == std::string::npos)
        end = request.rawHeaders.size();
      const std::string headerLine =
          request.rawHeaders.substr(start, end - start);
      const std::size_t colon = headerLine.find(':');
      std::string value =
          colon == std::string::npos ? "" : headerLine.substr(colon + 1);
      // For a value of blanks alone the search gives npos, and erase(0, npos) empties it.
      value.erase(0, value.find_first_not_of(" \t"));
      // Without a colon the whole line becomes the name, with an empty value.
      request.headers.emplace_back(headerLine.substr(0, colon), value);
      start = end + 2;
    }
    out.push_back(std::move(request));
  }
  return out;
}

int TestServer::connectionsUsed() const {
  // Requests on a reused connection carry the same number, so 1, 1, 2 counts as two.
  std::set<int> seen;
  for (const ReceivedRequest &request : requests())
    seen.insert(request.connection);
  return static_cast<int>(seen.size());
}

} // namespace fotoloom::testing
