// The debug-interface records: texts copied bounded with nothing stale behind them, the
// derived feature flag and the two equality rules.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "host/SKIVTypes.h"
#include "runtime/engine/SKIVSimulation.h"

namespace {

// True when every byte of the field after the text is zero.
template <size_t N>
bool zeroAfterText(const char (&field)[N]) {
    const size_t n = strnlen(field, N);
    if (n == N) return false;  // not terminated
    for (size_t i = n; i < N; ++i)
        if (field[i] != 0) return false;
    return true;
}

// Builds the record in memory full of stale bytes, as a reused receive buffer would be.
template <class T, class... A>
T* buildOverStaleBytes(void* storage, A&&... args) {
    std::memset(storage, 0xAA, sizeof(T));
    return ::new (storage) T(std::forward<A>(args)...);
}

}  // namespace

TEST(Records, TextsAreCutToTheirFieldAndZeroFilled) {
    const std::string longName(2000, 'x');
    alignas(ksnapi::SKIVParameterInfo_t) unsigned char p[sizeof(ksnapi::SKIVParameterInfo_t)];
    auto* info = buildOverStaleBytes<ksnapi::SKIVParameterInfo_t>(
        p, 1u, longName.c_str(), ksnapi::SKIV_PARAM_STRING, nullptr, 0u, 0, 0, 0, "short");
    EXPECT_EQ(std::strlen(info->name), 1023u);
    EXPECT_EQ(std::string(info->name), longName.substr(0, 1023));
    EXPECT_STREQ(info->description, "");  // a null text is an empty one
    EXPECT_TRUE(zeroAfterText(info->description));
    EXPECT_TRUE(zeroAfterText(info->defaultString));

    const std::string longMessage(20000, 'm');
    auto* error = new ksnapi::SKIVFactoryErrorMessage_t(8, 3, longMessage.c_str(), 2);
    EXPECT_EQ(std::strlen(error->message), 16383u);
    EXPECT_EQ(error->erroneousParameterId, 3u);
    delete error;
    EXPECT_EQ(ksnapi::SKIVFactoryErrorMessage_t().erroneousParameterId, 0xFFFFFFFFu);

    alignas(ksnapi::SKIVTargetInfo_t) unsigned char t[sizeof(ksnapi::SKIVTargetInfo_t)];
    auto* target = buildOverStaleBytes<ksnapi::SKIVTargetInfo_t>(t, 0u, "Core", longName.c_str(),
                                                                 "1.0", nullptr, "Core", 2u, true,
                                                                 1u, "sys", 4u, nullptr, false);
    EXPECT_EQ(std::strlen(target->instanceName), 1023u);
    for (const char* field : {target->targetName, target->version, target->description,
                              target->componentType, target->systemName, target->systemDescription})
        EXPECT_LT(strnlen(field, 1024), 1024u);
    EXPECT_TRUE(zeroAfterText(target->description));
    EXPECT_TRUE(zeroAfterText(target->systemDescription));

    alignas(ksnapi::SKIVSimulationInfo_t) unsigned char s[sizeof(ksnapi::SKIVSimulationInfo_t)];
    auto* sim = buildOverStaleBytes<ksnapi::SKIVSimulationInfo_t>(s, 0u, longName.c_str(), "plat");
    EXPECT_EQ(std::strlen(sim->name), 1023u);
    EXPECT_TRUE(zeroAfterText(sim->description));

    alignas(ksnapi::SKIVRegGroup_t) unsigned char g[sizeof(ksnapi::SKIVRegGroup_t)];
    auto* group =
        buildOverStaleBytes<ksnapi::SKIVRegGroup_t>(g, 1u, nullptr, 2u, longName.c_str(), false);
    EXPECT_EQ(std::strlen(group->name), 1023u);
    EXPECT_TRUE(zeroAfterText(group->description));
}

TEST(Records, TheExtendedFeaturesRegisterIsPresentExactlyWhenNamed) {
    struct Case {
        uint32_t reg;
        bool valid;
    };
    for (const Case& c : {Case{0xFFFFFFFFu, false}, Case{7, true}, Case{0, true}}) {
        ksnapi::SKIVTargetFeatures_t f("T", "1", 0, false, false, 0, 0, 0, 0, 0, 0, 0xFFFFFFFFu,
                                       ksnapi::SKIV_TARGET_FEATURE_BPT_PROGRAM, 0, c.reg, nullptr,
                                       nullptr, false);
        EXPECT_EQ(f.nExtendedTargetFeaturesRegNumValid, c.valid) << c.reg;
        EXPECT_EQ(f.nExtendedTargetFeaturesRegNum, c.reg);
    }
}

TEST(Records, RegisterEqualityLeavesOutSymbolsAndFloatFormat) {
    const char* symbolsA[] = {"OFF", "ON"};
    const char* symbolsB[] = {"NO", "YES"};
    char formatA[1024] = {1, 2, 3};
    char formatB[1024] = {9};
    const ksnapi::SKIVRegInfo_t a("R0", "first", 0, 32, false, {ksnapi::SKIV_REGTYPE_Simple, 0},
                                  ksnapi::SKIV_REGTYPE_SYMBOL, {2, symbolsA}, formatA, 0,
                                  0xFFFFFFFFu, false, false, 0, ksnapi::SKIV_REG_READ_WRITE, 0);
    ksnapi::SKIVRegInfo_t b("R0", "first", 0, 32, false, {ksnapi::SKIV_REGTYPE_Simple, 0},
                            ksnapi::SKIV_REGTYPE_SYMBOL, {2, symbolsB}, formatB, 0, 0xFFFFFFFFu,
                            false, false, 0, ksnapi::SKIV_REG_READ_WRITE, 0);
    EXPECT_EQ(std::memcmp(a.fpFormat, formatA, sizeof formatA), 0);  // copied whole
    EXPECT_TRUE(a == b);
    b.symbols.numSymbols = 3;
    EXPECT_TRUE(a != b);
    b.symbols.numSymbols = 2;
    b.threadID = 1;
    EXPECT_FALSE(a == b);
    b.threadID = 0;
    ksnapi::copySKIVText(b.description, "other");
    EXPECT_FALSE(a == b);

    const ksnapi::SKIVRegGroup_t g1(1, "Core", 4, "Core registers", false);
    ksnapi::SKIVRegGroup_t g2(1, "Core", 4, "Core registers", true);
    EXPECT_TRUE(g1 != g2);  // isPseudo takes part
    g2.isPseudo = false;
    EXPECT_TRUE(g1 == g2);
    g2.numRegsInGroup = 5;
    EXPECT_FALSE(g1 == g2);
}
