#include <cstdlib>
#include <cstring>
#include <string>

#include "host/EnvironmentVariables.h"
#include "tests/host/LoadedTestLibrary.h"

namespace {
constexpr const char* kVar = "QN_H1_ENV_TEST";
}

TEST(QNEnvironmentVariables, SetReadBackAndUnset) {
    ASSERT_TRUE(QNEnvironmentVariables::set_env_nonempty(kVar, "some value"));
    EXPECT_TRUE(QNEnvironmentVariables::is_env_present(kVar));
    EXPECT_EQ(QNEnvironmentVariables::get_env(kVar), "some value");
    std::string out = "before";
    EXPECT_TRUE(QNEnvironmentVariables::try_get_env(kVar, out));
    EXPECT_EQ(out, "some value");
    out = "before";
    EXPECT_TRUE(QNEnvironmentVariables::try_get_env(kVar, out, false));
    EXPECT_EQ(out, "some value");

    ASSERT_TRUE(QNEnvironmentVariables::unset_env(kVar));
    EXPECT_FALSE(QNEnvironmentVariables::is_env_present(kVar));
    EXPECT_EQ(std::getenv(kVar), nullptr);
    out = "before";
    EXPECT_FALSE(QNEnvironmentVariables::try_get_env(kVar, out));
    EXPECT_EQ(out, "before");
    EXPECT_TRUE(QNEnvironmentVariables::unset_env(kVar));  // already absent: still absent
}

TEST(QNEnvironmentVariables, GetOfAnUnsetVariableThrows) {
    ASSERT_TRUE(QNEnvironmentVariables::unset_env(kVar));
    try {
        QNEnvironmentVariables::get_env(kVar);
        FAIL() << "no exception";
    } catch (const tq::EnVarNotPresent& e) {
        EXPECT_STREQ(e.what(), "environment variable not present");
    }
    // The lock was released as the exception left: another operation can take it.
    EXPECT_TRUE(QNEnvironmentVariables::set_env_nonempty(kVar, "x"));
}

TEST(QNEnvironmentVariables, EmptyValuesAndBadNames) {
    ASSERT_TRUE(QNEnvironmentVariables::set_env_nonempty(kVar, "kept"));
    EXPECT_FALSE(QNEnvironmentVariables::set_env_nonempty(kVar, ""));
    EXPECT_EQ(QNEnvironmentVariables::get_env(kVar), "kept");

    // A variable set empty by someone else is present, with an empty value.
    ASSERT_EQ(setenv(kVar, "", 1), 0);
    EXPECT_TRUE(QNEnvironmentVariables::is_env_present(kVar));
    std::string out = "before";
    EXPECT_TRUE(QNEnvironmentVariables::try_get_env(kVar, out));
    EXPECT_EQ(out, "");

    for (const char* bad : {"", "A=B"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(QNEnvironmentVariables::set_env_nonempty(bad, "v"));
        EXPECT_FALSE(QNEnvironmentVariables::is_env_present(bad));
    }
    EXPECT_FALSE(QNEnvironmentVariables::set_env_nonempty(nullptr, "v"));
    EXPECT_FALSE(QNEnvironmentVariables::is_env_present(nullptr));
    EXPECT_THROW(QNEnvironmentVariables::get_env(static_cast<const char*>(nullptr)),
                 tq::EnVarNotPresent);
}

TEST(QNEnvironmentVariables, SharedWithALoadedLibrary) {
    LoadedTestLibrary lib;
    auto setEnv = lib.fn<QntSetEnvFn>(QNT_SET_ENV);
    auto getEnv = lib.fn<QntGetEnvFn>(QNT_GET_ENV);

    ASSERT_TRUE(setEnv(kVar, "from the library"));
    EXPECT_EQ(QNEnvironmentVariables::get_env(kVar), "from the library");

    ASSERT_TRUE(QNEnvironmentVariables::set_env_nonempty(kVar, "from the program"));
    char field[8];
    std::memset(field, 'x', sizeof field);
    ASSERT_TRUE(getEnv(kVar, field, sizeof field));
    EXPECT_STREQ(field, "from th");  // bounded to the field and terminated
    char wide[64];
    ASSERT_TRUE(getEnv(kVar, wide, sizeof wide));
    EXPECT_STREQ(wide, "from the program");
}
