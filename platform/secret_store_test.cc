/*
 * Exercises the secret store in two opposite settings, chosen by one environment variable. Where a
 * store is present, a secret goes through storing, replacing, lookup and deletion; where none is,
 * each call must answer unavailable. In either setting one test runs and the other skips itself.
 */
#include "platform/secret_store.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace platform {
namespace {

// Set by the test's registration: "present" under a private session bus
// with an unlocked keyring, "absent" where no store answers.
bool storePresent() {
  const char *mode = std::getenv("FOTOLOOM_SECRET_STORE");
  // An unset variable counts as absent, as does any value other than "present".
  return mode != nullptr && std::string_view(mode) == "present";
}

constexpr std::string_view kKey = "fotoloom-test-session";

TEST(SecretStore, KeepsReplacesAndDeletesASecret) {
  if (!storePresent())
    GTEST_SKIP() << "runs under testing/with_secret_service.sh";
  // The key must be free at the start; a secret left by an interrupted run fails this check.
  EXPECT_EQ(lookupSecret(kKey).outcome, SecretOutcome::notFound);
  ASSERT_EQ(storeSecret(kKey, "test", "SUB=first; SUBP=x"),
            SecretOutcome::done);
  // The second store under the same key must replace the first value, and its non-ASCII text must
  // come back byte for byte.
  ASSERT_EQ(storeSecret(kKey, "test", "SUB=second; 演示"), SecretOutcome::done);
  const SecretLookup found = lookupSecret(kKey);
  EXPECT_EQ(found.outcome, SecretOutcome::done);
  EXPECT_EQ(found.value, "SUB=second; 演示");
  EXPECT_EQ(lookupSecret("another-key").outcome, SecretOutcome::notFound);
  EXPECT_EQ(deleteSecret(kKey), SecretOutcome::done);
  EXPECT_EQ(lookupSecret(kKey).outcome, SecretOutcome::notFound);
  EXPECT_EQ(deleteSecret(kKey), SecretOutcome::done);
}

TEST(SecretStore, WithoutAStoreNothingIsKept) {
  if (storePresent())
    GTEST_SKIP() << "runs where no secret store answers";
  EXPECT_EQ(storeSecret(kKey, "test", "SUB=x"), SecretOutcome::unavailable);
  EXPECT_EQ(lookupSecret(kKey).outcome, SecretOutcome::unavailable);
  EXPECT_EQ(deleteSecret(kKey), SecretOutcome::unavailable);
}

} // namespace
} // namespace platform
