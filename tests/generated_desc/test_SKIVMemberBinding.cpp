// The member binder of the debug-interface hooks: the object is adjusted to the class that
// declares the member, and the member's result converts to the hook's.
#include <gtest/gtest.h>

#include <string>

#include "framework/skiv/SKIVBase.h"

namespace skiv_member_binding {

struct First {
    virtual ~First() = default;
    int padding = 1;
};
struct Second {
    virtual ~Second() = default;
    uint32_t seen = 0;
    std::string text;
    // A narrower result than the hook's.
    uint8_t readParameter(uint32_t id, int64_t* value) {
        seen = id;
        *value = 42;
        return 3;
    }
    uint32_t readString(uint32_t id, std::string& out) {
        seen = id;
        out = text;
        return 0;
    }
};
struct Both : First, Second {};

TEST(SKIVMemberBinding, AdjustsTheObjectAndCallsTheMember) {
    Both both;
    both.text = "hello";
    auto getInt =
        tq::SKIVBinding<tq::SKIVBase::ParamGetIntFunc>::member<&Second::readParameter>(&both);
    EXPECT_FALSE(getInt.empty());
    EXPECT_EQ(getInt.object, static_cast<void*>(static_cast<Second*>(&both)));
    EXPECT_NE(getInt.object, static_cast<void*>(&both));
    int64_t value = 0;
    EXPECT_EQ(getInt.function(getInt.object, 7, &value), 3u);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(both.seen, 7u);

    auto getString =
        tq::SKIVBinding<tq::SKIVBase::ParamGetStringFunc>::member<&Second::readString>(&both);
    std::string out;
    EXPECT_EQ(getString.function(getString.object, 9, out), 0u);
    EXPECT_EQ(out, "hello");
    EXPECT_EQ(both.seen, 9u);
    EXPECT_TRUE(tq::SKIVBinding<tq::SKIVBase::ParamGetIntFunc>().empty());
}

}  // namespace skiv_member_binding
