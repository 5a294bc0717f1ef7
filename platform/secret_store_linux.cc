// The Secret Service through libsecret. Every call is synchronous and may
// block on the session bus, or on a prompt of the store (a keyring not made
// yet, or locked), but never beyond the prompt limit; the store may be
// reached from any thread.
#include "platform/library_versions.h"
#include "platform/secret_store.h"
#include "platform/secret_store_prompt.h"

#include <libsecret/secret.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace platform {
namespace {

// The secrets of this program carry its own schema, so that they are found
// only by it and the keyring manager can name them.
const SecretSchema &schema() {
  static const SecretSchema kSchema = {
      "org.fotoloom.Secret",
      SECRET_SCHEMA_NONE,
      {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return kSchema;
}

struct ErrorFree {
  void operator()(GError *error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct SecretFree {
  void operator()(gchar *secret) const { secret_password_free(secret); }
};
using SecretPtr = std::unique_ptr<gchar, SecretFree>;

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using CancellablePtr = std::unique_ptr<GCancellable, ObjectUnref>;

// Long enough for someone to answer the store's prompt; a prompt that
// cannot be seen (or that no one answers) then costs no more.
constexpr std::chrono::milliseconds kDefaultPromptLimit{60000};
std::atomic<std::chrono::milliseconds::rep> promptLimitMs{
    kDefaultPromptLimit.count()};

// Cancels the call it guards once the prompt limit has passed; libsecret
// then dismisses any prompt it has open and the call fails.
// Threads: made and ended on the calling thread; its timer thread touches
// the cancellable alone (GCancellable may be cancelled from any thread).
class PromptDeadline {
public:
  PromptDeadline()
      : cancellable_(g_cancellable_new()),
        timer_([this](const std::stop_token &stop) { wait(stop); }) {}
  PromptDeadline(const PromptDeadline &) = delete;
  PromptDeadline &operator=(const PromptDeadline &) = delete;

  GCancellable *cancellable() const { return cancellable_.get(); }

private:
  void wait(const std::stop_token &stop) {
    std::mutex mutex;
    std::unique_lock lock(mutex);
    const std::chrono::milliseconds limit(promptLimitMs.load());
    if (!wake_.wait_for(lock, stop, limit, [] { return false; }) &&
        !stop.stop_requested())
      g_cancellable_cancel(cancellable_.get());
  }

  CancellablePtr cancellable_;
  std::condition_variable_any wake_;
  std::jthread timer_; // last: ends before the cancellable goes
};

} // namespace

namespace testing {

void setSecretPromptLimit(std::chrono::milliseconds limit) {
  promptLimitMs.store(limit.count() > 0 ? limit.count()
                                        : kDefaultPromptLimit.count());
}

} // namespace testing

SecretOutcome storeSecret(std::string_view key, std::string_view label,
                          std::string_view value) {
  const std::string keyText(key);
  const std::string labelText(label);
  const std::string valueText(value);
  GError *raw = nullptr;
  const PromptDeadline deadline;
  const gboolean stored = secret_password_store_sync(
      &schema(), SECRET_COLLECTION_DEFAULT, labelText.c_str(),
      valueText.c_str(), deadline.cancellable(), &raw, "key", keyText.c_str(),
      nullptr);
  const ErrorPtr error(raw);
  return stored && error == nullptr ? SecretOutcome::done
                                    : SecretOutcome::unavailable;
}

SecretLookup lookupSecret(std::string_view key) {
  const std::string keyText(key);
  GError *raw = nullptr;
  const PromptDeadline deadline;
  const SecretPtr secret(
      secret_password_lookup_sync(&schema(), deadline.cancellable(), &raw,
                                  "key", keyText.c_str(), nullptr));
  const ErrorPtr error(raw);
  if (error != nullptr)
    return {SecretOutcome::unavailable, {}};
  if (secret == nullptr)
    return {SecretOutcome::notFound, {}};
  return {SecretOutcome::done, secret.get()};
}

SecretOutcome deleteSecret(std::string_view key) {
  const std::string keyText(key);
  GError *raw = nullptr;
  const PromptDeadline deadline;
  secret_password_clear_sync(&schema(), deadline.cancellable(), &raw, "key",
                             keyText.c_str(), nullptr);
  const ErrorPtr error(raw);
  return error == nullptr ? SecretOutcome::done : SecretOutcome::unavailable;
}

} // namespace platform

namespace platform {

std::string secretStoreVersion() {
  return "libsecret " + std::to_string(SECRET_MAJOR_VERSION) + "." +
         std::to_string(SECRET_MINOR_VERSION) + "." +
         std::to_string(SECRET_MICRO_VERSION);
}

} // namespace platform
