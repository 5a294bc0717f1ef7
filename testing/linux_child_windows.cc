/*
 * Runs a child process over a broker connection: the constructor sends one line of hex fields,
 * waits for the answer line and only then starts a thread on read(). That thread sorts incoming
 * frames into output text and an exit code under mutex_, and signals changed_, on which readLine()
 * and wait() sleep. Commands go out on the same socket from the caller's thread.
 */
#include "testing/linux_child_windows.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "testing/winsock_windows.h"

namespace fotoloom::testing {
namespace {

// Two digits per byte, so "A" becomes "41". Tabs and newlines in the text then cannot be mistaken
// for the separators of the request line.
std::string hex(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    // A plain char may be signed, and a byte above 0x7F would then index kDigits with a negative
    // number.
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
  }
  return out;
}

bool sendAll(SOCKET s, std::string_view bytes) {
  while (!bytes.empty()) {
    // send() may take only part of the bytes; the rest goes round again.
    const int sent = ::send(s, bytes.data(), static_cast<int>(bytes.size()), 0);
    if (sent <= 0)
      return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// The broker's port, 0 when the stage named none.
int brokerPort() {
  const char *address = std::getenv("FOTOLOOM_CHILD_BROKER");
  if (address == nullptr)
    return 0;
  const std::string_view text(address);
  const auto colon = text.rfind(':');
  return colon == std::string_view::npos ? 0 : std::atoi(address + colon + 1);
}

} // namespace

LinuxChild::LinuxChild(const std::vector<std::string> &arguments,
                       const std::filesystem::path &output) {
  const int port = brokerPort();
  if (port <= 0) {
    std::fprintf(stderr, "no FOTOLOOM_CHILD_BROKER to start %s\n",
                 arguments.empty() ? "" : arguments[0].c_str());
    return;
  }
  socket_ = connectLoopback(port);
  if (socket_ == INVALID_SOCKET) {
    std::fprintf(stderr, "the child broker does not answer\n");
    return;
  }
  const std::u8string outputName = output.u8string();
  // The output name is the first field, empty when no file was given; each argument follows after
  // a tab.
  std::string request = hex(std::string_view(
      reinterpret_cast<const char *>(outputName.data()), outputName.size()));
  for (const std::string &argument : arguments)
    request += "\t" + hex(argument);
  request += "\n";
  if (arguments.empty() || !sendAll(socket_, request))
    return;
  // The answer line comes before any frame, so it is read here byte by byte.
  std::string answer;
  char c = 0;
  while (::recv(socket_, &c, 1, 0) == 1 && c != '\n')
    answer += c;
  if (!answer.starts_with("S ")) {
    std::fprintf(stderr, "the child broker could not start %s\n",
                 arguments[0].c_str());
    return;
  }
  // Set before the thread starts and not changed afterwards, so started_ needs no mutex.
  started_ = true;
  reader_ = std::thread([this] { read(); });
}

LinuxChild::~LinuxChild() {
  if (socket_ != INVALID_SOCKET) {
    // Hanging up ends the child; the broker then closes its side.
    ::shutdown(socket_, SD_SEND);
    // The reader uses socket_ until the broker closes its side, so the join must come before
    // closesocket().
    if (reader_.joinable())
      reader_.join();
    ::closesocket(socket_);
  }
}

void LinuxChild::read() {
  std::string buffer;
  char piece[65536];
  for (;;) {
    const int got = ::recv(socket_, piece, sizeof piece, 0);
    if (got <= 0)
      break;
    buffer.append(piece, static_cast<std::size_t>(got));
    // One piece can hold several frames or part of one; an incomplete frame stays in buffer for
    // the next recv(). A header is a letter, a space and a number, and unless the letter is X,
    // that many payload bytes follow. With "O 5\nhello", end is 3 and size is 9.
    for (;;) {
      const auto end = buffer.find('\n');
      if (end == std::string::npos)
        break;
      const int number = std::atoi(buffer.c_str() + 2);
      if (buffer[0] == 'X') {
        std::lock_guard lock(mutex_);
        exitCode_ = number;
        buffer.erase(0, end + 1);
        continue;
      }
      const std::size_t size = end + 1 + static_cast<std::size_t>(number);
      if (buffer.size() < size)
        break;
      std::lock_guard lock(mutex_);
      output_.append(buffer, end + 1, static_cast<std::size_t>(number));
      buffer.erase(0, size);
      changed_.notify_all();
    }
  }
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

bool LinuxChild::running() {
  std::lock_guard lock(mutex_);
  return started_ && !ended_;
}

std::optional<std::string>
LinuxChild::readLine(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [&] {
    return ended_ || output_.find('\n') != std::string::npos;
  });
  // Searched again because the wait may have timed out. Whole lines still queued when the child
  // ends are handed out; a last line without "\n" is not.
  const auto end = output_.find('\n');
  if (end == std::string::npos)
    return std::nullopt;
  std::string line = output_.substr(0, end);
  output_.erase(0, end + 1);
  return line;
}

void LinuxChild::command(const char *line) {
  if (started_)
    sendAll(socket_, line);
}

void LinuxChild::closeInput() { command("I\n"); }

void LinuxChild::terminate() { command("K\n"); }

int LinuxChild::wait() {
  // Without a reader thread nothing would set ended_, and the wait below would not return.
  if (!started_)
    return -1;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return ended_; });
  // Still -1 when the connection ended without an X frame.
  return exitCode_;
}

} // namespace fotoloom::testing
