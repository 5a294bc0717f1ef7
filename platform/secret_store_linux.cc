// The Secret Service through libsecret. Every call is synchronous and may
// block on the session bus; the store may be reached from any thread.
#include "platform/secret_store.h"

#include <libsecret/secret.h>

#include <memory>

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

} // namespace

SecretOutcome storeSecret(std::string_view key, std::string_view label,
                          std::string_view value) {
  const std::string keyText(key);
  const std::string labelText(label);
  const std::string valueText(value);
  GError *raw = nullptr;
  const gboolean stored = secret_password_store_sync(
      &schema(), SECRET_COLLECTION_DEFAULT, labelText.c_str(),
      valueText.c_str(), nullptr, &raw, "key", keyText.c_str(), nullptr);
  const ErrorPtr error(raw);
  return stored && error == nullptr ? SecretOutcome::done
                                    : SecretOutcome::unavailable;
}

SecretLookup lookupSecret(std::string_view key) {
  const std::string keyText(key);
  GError *raw = nullptr;
  const SecretPtr secret(secret_password_lookup_sync(
      &schema(), nullptr, &raw, "key", keyText.c_str(), nullptr));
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
  secret_password_clear_sync(&schema(), nullptr, &raw, "key", keyText.c_str(),
                             nullptr);
  const ErrorPtr error(raw);
  return error == nullptr ? SecretOutcome::done : SecretOutcome::unavailable;
}

} // namespace platform
