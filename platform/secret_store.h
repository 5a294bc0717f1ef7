// SecretStore: one secret of the program kept by the desktop's secret store
// (the Secret Service on Linux), never in a file of ours.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// How a call to the secret store went.
enum class SecretOutcome {
  done,        // stored, found or deleted (deleting nothing is done too)
  notFound,    // a lookup found no such secret
  unavailable, // no secret store answered, or it refused (locked, dismissed)
};

// The secret stored under `key`, UTF-8 text.
struct SecretLookup {
  SecretOutcome outcome = SecretOutcome::unavailable;
  std::string value; // when outcome is done
};

// Stores `value` (UTF-8) under `key`, replacing an earlier one; `label` is
// what the desktop's keyring manager shows. Nothing is written anywhere else
// when the store is unavailable.
SecretOutcome storeSecret(std::string_view key, std::string_view label,
                          std::string_view value);
SecretLookup lookupSecret(std::string_view key);
SecretOutcome deleteSecret(std::string_view key);

} // namespace platform
