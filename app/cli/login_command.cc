// fotoloom-cli login: the QR sign-in drawn in the terminal, its states as
// lines, and the session kept in the secret store.
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "app/cli/cli_commands.h"
#include "app/cli/command_steps.h"
#include "app/cli/picture_pixels.h"
#include "app/cli/qr_drawing.h"
#include "app/cli/utf8_paths.h"
#include "app/saved_session.h"
#include "job_api/app_state.h"
#include "platform/codepage.h"
#include "platform/interrupts.h"
#include "platform/terminal.h"
#include "service/qr_login.h"
#include "service/service_hosts.h"

namespace fotoloom::cli {
namespace {

namespace fs = std::filesystem;

// Polls of the QR code's state that got no reply in a row before the sign-in
// counts the login host as unreachable.
constexpr int kSilentPollsAllowed = 3;

// A private folder (the user's alone) for the QR code's picture, removed with
// the object. Threads: the command's.
class QrFolder {
public:
  QrFolder() : folder_(platform::makePrivateTempFolder("fotoloom-login-")) {}
  ~QrFolder() {
    if (!folder_.empty()) {
      std::error_code error;
      fs::remove_all(folder_, error);
    }
  }
  QrFolder(const QrFolder &) = delete;
  QrFolder &operator=(const QrFolder &) = delete;

  // Writes the picture; its path, or empty when it could not be written.
  fs::path write(std::span<const std::uint8_t> image) const {
    if (folder_.empty())
      return {};
    const fs::path path = folder_ / "qrcode.png";
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(image.data()),
               static_cast<std::streamsize>(image.size()));
    return file.good() ? path : fs::path();
  }

private:
  fs::path folder_;
};

// Thrown by the observer out of the sign-in when an interruption came, so
// that the QR folder goes with the unwinding.
struct SignInInterrupted {};

// The QR state as English words; the login host's own message otherwise.
std::optional<Text> englishState(std::int64_t state) {
  switch (state) {
  case kQrWaiting:
    return Text::qrWaiting;
  case kQrScanned:
    return Text::qrScanned;
  case kQrConfirmed:
    return Text::qrConfirmed;
  case kQrExpired:
  case kQrUsed:
    return Text::qrExpired;
  default:
    return std::nullopt;
  }
}

// The sign-in in the terminal: each code drawn and written as a picture,
// each new state one line.
// Threads: the command's.
class TerminalSignIn final : public SignInObserver {
public:
  explicit TerminalSignIn(const Streams &streams) : streams_(streams) {}

  void onQrCode(std::span<const std::uint8_t> image) override {
    if (image.empty())
      return;
    if (const std::optional<DarkPixels> pixels = decodeDarkPixels(image)) {
      for (const std::string &line : halfBlockLines(*pixels))
        std::fprintf(streams_.out, "%s\n", line.c_str());
    }
    const fs::path path = folder_.write(image);
    if (!path.empty())
      std::fprintf(streams_.out, "%s%s\n",
                   say(streams_, Text::qrWritten).c_str(),
                   utf8OfPath(path).c_str());
    std::fprintf(streams_.out, "%s\n", say(streams_, Text::scanPrompt).c_str());
    std::fflush(streams_.out);
  }

  void onQrState(const QrState &state) override {
    if (platform::interruptFlag().load())
      throw SignInInterrupted{};
    if (!state.answered)
      return;
    if (streams_.language == Language::chinese)
      show(utf8(platform::programText("状态:") + state.message));
    else if (const std::optional<Text> english = englishState(state.code))
      show(say(streams_, *english));
    else
      // The login host's own words are Chinese.
      show(say(streams_, Text::qrState) + std::to_string(state.code));
  }

  void onThrottleWait(DWORD remainingMs) override {
    show(throttleNote(streams_.language, remainingMs));
  }

private:
  void show(const std::string &line) {
    if (line == shown_)
      return;
    shown_ = line;
    inform(streams_, line);
  }

  const Streams &streams_;
  QrFolder folder_;
  std::string shown_;
};

} // namespace

int runLogin(const Streams &streams, Pacer &pacer) {
  ServiceClient client(pacer, kStallLimitMs);
  echoRequests(client, streams);
  TerminalSignIn observer(streams);
  JsonDocument image;
  JsonDocument check;
  SignInOutcome outcome;
  try {
    outcome = signIn({image, check}, client, pacer, observer,
                     {.silentPollsAllowed = kSilentPollsAllowed});
  } catch (const SignInInterrupted &) {
    // The observer, and with it the QR folder, goes on return.
    return platform::kInterruptedExitCode;
  }
  switch (outcome.end) {
  case SignInEnd::loginHostSilent:
    fail(streams,
         say(streams, Text::loginUnreachable) + loginHost() + " (" +
             reasonOf(streams, outcome.lastTry.status, outcome.lastTry.error) +
             ")");
    return kNetworkFailure;
  case SignInEnd::noToken:
  case SignInEnd::noSession:
    fail(streams, say(streams, Text::notSignedIn));
    return kNotSignedIn;
  case SignInEnd::signedIn:
    break;
  }
  inform(streams, say(streams, Text::signedInAs) + utf8(outcome.account.nickW));
  if (keepSession(outcome.cookies)) {
    inform(streams, say(streams, Text::sessionKept));
  } else {
    fail(streams, say(streams, Text::onlyThisRun));
  }
  return kAllSaved;
}

int runLogout(const Streams &streams) {
  std::string cookies;
  switch (loadSavedSession(cookies)) {
  case SavedSession::none:
    inform(streams, say(streams, Text::nothingSaved));
    return kAllSaved;
  case SavedSession::noStore:
    break;
  default:
    if (forgetSavedSession()) {
      inform(streams, say(streams, Text::signedOut));
      return kAllSaved;
    }
    break;
  }
  fail(streams, say(streams, Text::noSecretStore));
  return kNotSignedIn;
}

} // namespace fotoloom::cli
