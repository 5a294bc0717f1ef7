// Shell open over ShellExecuteW.
#include <objbase.h>

#include <string_view>

#include "platform/codepage.h"
#include "platform/shell.h"
#include "platform/shell_call.h"

namespace {

std::u16string wideOf(LPCSTR text) {
  return text == nullptr ? std::u16string() : platform::wideText(text);
}

std::u16string wideOf(const char16_t *text) {
  return text == nullptr ? std::u16string() : std::u16string(text);
}

// A W argument from program text; null for a null or empty text, which
// ShellExecuteW reads as "none".
//
// Threads: one thread, for one call.
class WideArgument {
public:
  explicit WideArgument(const std::u16string &text) : text_(text) {}
  LPCWSTR get() const {
    return text_.empty() ? nullptr : reinterpret_cast<LPCWSTR>(text_.c_str());
  }

private:
  std::u16string text_;
};

// Some shell handlers need COM on the calling thread, which may be any.
//
// Threads: made and destroyed on the calling thread.
class ComForCall {
public:
  ComForCall()
      : initialized_(SUCCEEDED(::CoInitializeEx(
            nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComForCall() {
    if (initialized_)
      ::CoUninitialize();
  }
  ComForCall(const ComForCall &) = delete;
  ComForCall &operator=(const ComForCall &) = delete;

private:
  bool initialized_;
};

INT launchWithShell(HWND owner, const std::u16string &file,
                    const std::u16string &parameters,
                    const std::u16string &directory, INT showCmd) {
  const WideArgument wideFile(file), wideParameters(parameters),
      wideDirectory(directory);
  const ComForCall com;
  const HINSTANCE result =
      ::ShellExecuteW(owner, L"open", wideFile.get(), wideParameters.get(),
                      wideDirectory.get(), showCmd);
  return static_cast<INT>(reinterpret_cast<std::intptr_t>(result));
}

} // namespace

namespace platform {

namespace {

// Both forms end here with their texts widened, so a name is never narrowed
// on its way to the shell.
HINSTANCE shellOpen(HWND owner, const std::u16string *operation,
                    const std::u16string &file,
                    const std::u16string &parameters,
                    const std::u16string &directory, INT showCmd) {
  const ShellCall call{
      operation == nullptr ? std::string("open") : utf8Text(*operation),
      utf8Text(file), utf8Text(parameters), utf8Text(directory), showCmd};
  return internal::shellResult(call, [&] {
    return launchWithShell(owner, file, parameters, directory, showCmd);
  });
}

} // namespace

HINSTANCE ShellExecuteA(HWND owner, LPCSTR operation, LPCSTR file,
                        LPCSTR parameters, LPCSTR directory, INT showCmd) {
  const std::u16string verb = wideOf(operation);
  return shellOpen(owner, operation == nullptr ? nullptr : &verb, wideOf(file),
                   wideOf(parameters), wideOf(directory), showCmd);
}

HINSTANCE ShellExecuteW(HWND owner, const char16_t *operation,
                        const char16_t *file, const char16_t *parameters,
                        const char16_t *directory, INT showCmd) {
  const std::u16string verb = wideOf(operation);
  return shellOpen(owner, operation == nullptr ? nullptr : &verb, wideOf(file),
                   wideOf(parameters), wideOf(directory), showCmd);
}

} // namespace platform
