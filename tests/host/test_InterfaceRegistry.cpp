#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/InterfaceRegistry.h"

using ksnapi::CAInterface;
using ksnapi::CAInterfaceRegistry;
using ksnapi::if_rev_t;

namespace {

struct Dummy : CAInterface {
    CAInterface* ObtainInterface(const char*, if_rev_t, if_rev_t*) override { return nullptr; }
};

struct Collect : ksnapi::CAInterfaceRegistryIF::Visitor {
    std::vector<std::pair<std::string, if_rev_t>> seen;
    void visit(const char* name, if_rev_t revision) override { seen.emplace_back(name, revision); }
};

}  // namespace

TEST(CAInterfaceRegistry, RegistersItselfAndKeepsItsName) {
    CAInterfaceRegistry withFlag("engine", true), withoutFlag("scheduler", false);
    EXPECT_STREQ(withFlag.getRegistryName(), "engine");
    EXPECT_EQ(withFlag.ObtainInterface("ksnapi.CAInterface", 0, nullptr), &withFlag);
    EXPECT_EQ(withFlag.ObtainInterface("ksnapi.CAInterfaceRegistry", 0, nullptr), &withFlag);
    EXPECT_EQ(withoutFlag.ObtainInterface("ksnapi.CAInterface", 0, nullptr), &withoutFlag);
    EXPECT_EQ(withoutFlag.ObtainInterface("ksnapi.CAInterfaceRegistry", 0, nullptr), nullptr);
}

TEST(CAInterfaceRegistry, ReplacesOnlyWithAnEqualOrNewerRevision) {
    CAInterfaceRegistry r("r", false);
    Dummy one, two, three;
    struct Step {
        const char* name;
        if_rev_t revision;
        CAInterface* object;
        CAInterface* expected;
        if_rev_t expectedRevision;
    } steps[] = {
        {"a", 2, &one, &one, 2},       {"a", 1, &two, &one, 2},  // older: kept
        {"a", 2, &two, &two, 2},                                 // equal: replaced
        {"a", 5, &three, &three, 5},                             // newer: replaced
        {"a", 4, nullptr, &three, 5},                            // null object: ignored
        {"", 9, &one, &three, 5},                                // empty name: ignored
        {nullptr, 9, &one, &three, 5},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.revision);
        r.RegisterInterface(s.name, s.revision, s.object);
        if_rev_t revision = 0;
        EXPECT_EQ(r.ObtainInterface("a", 0, &revision), s.expected);
        EXPECT_EQ(revision, s.expectedRevision);
    }
    r.UnregisterInterface("a");
    EXPECT_EQ(r.ObtainInterface("a", 0, nullptr), nullptr);
    r.UnregisterInterface("a");  // absent: no error
    r.UnregisterInterface(nullptr);
}

TEST(CAInterfaceRegistry, ObtainChecksTheRevisionAndReportsOnlyWhenAsked) {
    CAInterfaceRegistry r("r", false);
    Dummy a;
    r.RegisterInterface("a", 2, &a);

    if_rev_t revision = 77;
    EXPECT_EQ(r.ObtainInterface("a", 0, nullptr), &a);
    EXPECT_EQ(r.ObtainInterface("a", 2, &revision), &a);
    EXPECT_EQ(revision, 2u);

    testing::internal::CaptureStderr();
    revision = 77;
    EXPECT_EQ(r.ObtainInterface("a", 3, &revision), nullptr);
    EXPECT_EQ(r.ObtainInterface("", 0, nullptr), nullptr);
    EXPECT_EQ(r.ObtainInterface(nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(r.ObtainInterface("missing", 0, nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(revision, 77u);

    static const char kHint[] = "You need a newer release of the tool to work with this plugin.\n";
    r.enableErrorMessages(kHint);
    testing::internal::CaptureStderr();
    EXPECT_EQ(r.ObtainInterface("a", 3, &revision), nullptr);
    EXPECT_EQ(r.ObtainInterface("", 3, nullptr), nullptr);
    EXPECT_EQ(r.ObtainInterface("missing", 3, nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Newer revision '3' of interface 'a' requested than available (2).\n"
              "       You need a newer release of the tool to work with this plugin.\n");
    EXPECT_EQ(revision, 77u);
}

TEST(CAInterfaceRegistry, EnumeratesInBytewiseNameOrder) {
    CAInterfaceRegistry r("r", false);
    Dummy d;
    for (const char* name : {"b", "ab", "a", "B", "\xc3\xa9"}) r.RegisterInterface(name, 1, &d);
    Collect visitor;
    r.enumerate(visitor);
    const std::vector<std::pair<std::string, if_rev_t>> expected{
        {"B", 1}, {"a", 1}, {"ab", 1}, {"b", 1}, {"ksnapi.CAInterface", 0}, {"\xc3\xa9", 1}};
    EXPECT_EQ(visitor.seen, expected);
}
