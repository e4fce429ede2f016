#include "platform/environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <stdlib.h>
#endif

namespace {

using tessaro::platform::environment_value;

constexpr const char* variable = "TESSARO_ENVIRONMENT_TEST";

struct Case {
    const char* name;
    const wchar_t* wide;  // as a Windows program or shell sets it
    const char* utf8;     // as a POSIX one does, and as it must come back
};

// Set through the C runtime's own call, as the host's environment would be;
// on Windows its wide form, so that characters outside the ANSI code page
// reach the environment intact.
void set_variable(const Case& c) {
#ifdef _WIN32
    ASSERT_EQ(_wputenv_s(L"TESSARO_ENVIRONMENT_TEST", c.wide), 0);
#else
    ASSERT_EQ(setenv(variable, c.utf8, 1), 0);
#endif
}

void unset_variable() {
#ifdef _WIN32
    ASSERT_EQ(_wputenv_s(L"TESSARO_ENVIRONMENT_TEST", L""), 0);
#else
    ASSERT_EQ(unsetenv(variable), 0);
#endif
}

class EnvironmentValue : public testing::TestWithParam<Case> {
protected:
    void TearDown() override { unset_variable(); }
};

TEST_P(EnvironmentValue, ComesBackAsUtf8) {
    set_variable(GetParam());
    EXPECT_EQ(environment_value(variable), std::string(GetParam().utf8));
}

INSTANTIATE_TEST_SUITE_P(
    Values, EnvironmentValue,
    testing::Values(Case{"ascii", L"postmaster@example.test", "postmaster@example.test"},
                    Case{"latin", L"zo\u00eb@ex\u00e4mple.test", "zo\xc3\xab@ex\xc3\xa4mple.test"},
                    Case{"outside_any_code_page", L"\u4f8b@\u0394.test", "\xe4\xbe\x8b@\xce\x94.test"},
                    Case{"surrogate_pair", L"\U0001F600@example.test", "\xf0\x9f\x98\x80@example.test"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(EnvironmentValueUnset, IsNothing) {
    unset_variable();
    EXPECT_EQ(environment_value(variable), std::nullopt);
}

#ifndef _WIN32
// os.environ decodes undecodable bytes with surrogateescape: they must reach
// the decoder as they are.
TEST(EnvironmentValuePosix, KeepsBytesThatAreNotUtf8AndEmptyValues) {
    for (const char* bytes : {"\xff\xfe@example.test", ""}) {
        ASSERT_EQ(setenv(variable, bytes, 1), 0);
        EXPECT_EQ(environment_value(variable), std::string(bytes));
    }
    unset_variable();
}
#endif

}  // namespace
