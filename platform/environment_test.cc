/*
 * Checks that a variable set through the system's own call reads back as the same UTF-8 text, and
 * that an unset one reads as nothing.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/codepage.h"

namespace fotoloom {
namespace {

// Sets `name` as the system itself would: from UTF-16 on Windows, so that
// the ANSI code page plays no part; null unsets it.
void setVariable(const char *name, const char *utf8) {
#ifdef _WIN32
  const std::u16string wideName = platform::wideFromUtf8(name);
  const std::u16string wideValue =
      utf8 == nullptr ? std::u16string() : platform::wideFromUtf8(utf8);
  // wchar_t is 16 bits wide on Windows, so the UTF-16 units carry over one for one.
  const std::wstring systemName(wideName.begin(), wideName.end());
  const std::wstring systemValue(wideValue.begin(), wideValue.end());
  ASSERT_TRUE(::SetEnvironmentVariableW(
      systemName.c_str(), utf8 == nullptr ? nullptr : systemValue.c_str()));
#else
  ASSERT_EQ(utf8 == nullptr ? ::unsetenv(name) : ::setenv(name, utf8, 1), 0);
#endif
}

TEST(EnvironmentVariableTest, ReadsAnyTextAsUtf8) {
  const char *name = "FOTOLOOM_ENVIRONMENT_TEST";
  // The process may have inherited the variable, so the test removes it first.
  setVariable(name, nullptr);
  EXPECT_FALSE(platform::environmentVariable(name).has_value());
  // The empty text comes last: it must read back as an empty string, not as unset.
  for (const char *value :
       {"https://weibo.com/u/1", "https://weibo.com/样例用户 🌊", ""}) {
    SCOPED_TRACE(value);
    setVariable(name, value);
    EXPECT_EQ(platform::environmentVariable(name), std::string(value));
  }
  setVariable(name, nullptr);
  EXPECT_FALSE(platform::environmentVariable(name).has_value());
}

} // namespace
} // namespace fotoloom
