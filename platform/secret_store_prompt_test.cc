// Under testing/with_unanswered_keyring_prompt.sh: a Secret Service without
// a keyring, whose "choose a password" prompt shows where no one answers it.
#include "platform/secret_store_prompt.h"

#include <chrono>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/secret_store.h"

namespace platform {
namespace {

constexpr std::string_view kKey = "fotoloom-test-session";

// Without the limit the store's call waits on the prompt for ever (the test
// then runs into its timeout).
TEST(SecretStorePrompt, APromptNoOneAnswersEndsTheCallAsUnavailable) {
  testing::setSecretPromptLimit(std::chrono::milliseconds(300));
  // Twice: the dismissed prompt leaves the store to answer the next call.
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    EXPECT_EQ(storeSecret(kKey, "test", "SUB=x"), SecretOutcome::unavailable);
  }
  EXPECT_EQ(lookupSecret(kKey).outcome, SecretOutcome::notFound);
  testing::setSecretPromptLimit(std::chrono::milliseconds(0));
}

} // namespace
} // namespace platform
