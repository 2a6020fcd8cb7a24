// Version text, banner and the process-wide name filter.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <vector>

#include "host/GlobalSystemAttributes.h"
#include "host/Version.h"

namespace {

// Splitting with getline drops each newline and adds no empty entry after the last one, so the
// count of four cannot show that the text ends in a newline; the check on the last character does.
TEST(Version, VersionAndBanner) {
    EXPECT_STREQ(productVersionText(), "11.8.59");
    const std::string banner = productBanner();
    std::vector<std::string> lines;
    std::istringstream in(banner);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(banner.back(), '\n');
    EXPECT_EQ(lines[0], "Quillon [11.8.59 (Oct  7 2019)]");
    EXPECT_NE(lines[1].find("2000-2019"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("rights reserved"), std::string::npos) << lines[2];
}

// The newest matching entry wins. cpu0.trace_x matches the false "*.trace_*" and the later true
// "cpu0.*", so it is enabled, while cpu1.trace_x matches only the first and is not. A name without
// a match is enabled.
TEST(GlobalSystemAttributes, LastMatchingEntryDecides) {
    GlobalSystemAttributes attributes;
    EXPECT_TRUE(attributes.isEnabled("anything"));  // empty list
    EXPECT_FALSE(attributes.isEnabled(""));

    attributes.addFalse("*.trace_*");
    attributes.addTrue("cpu0.*");
    attributes.addTrue("");  // ignored
    attributes.addFalse("");
    struct Case {
        const char* name;
        bool enabled;
    } cases[] = {
        {"cpu0.trace_x", true},  // both match, the later one wins
        {"cpu1.trace_x", false},
        {"cpu1.x", true},  // no match
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(attributes.isEnabled(c.name), c.enabled) << c.name;

    attributes.addFalse("cpu0.trace_x");
    EXPECT_FALSE(attributes.isEnabled("cpu0.trace_x"));
}

TEST(GlobalSystemAttributes, MalformedPatternIsReported) {
    GlobalSystemAttributes attributes;
    // Adding the unclosed bracket is accepted; the error surfaces only when a name is tested
    // against the pattern.
    attributes.addTrue("[abc");
    EXPECT_THROW(attributes.isEnabled("a"), std::runtime_error);
}

TEST(GlobalSystemAttributes, OneRegisteredInstanceAtATime) {
    EXPECT_EQ(globalSystemAttributes(), nullptr);
    {
        GlobalSystemAttributes attributes;
        EXPECT_EQ(globalSystemAttributes(), &attributes);
    }
    EXPECT_EQ(globalSystemAttributes(), nullptr);

    // Destroying an instance that is no longer the registered one leaves the newer registered.
    auto* first = new GlobalSystemAttributes;
    // Constructing this while the first still lives moves the registration here, which is the
    // state the delete below needs.
    GlobalSystemAttributes second;
    delete first;
    EXPECT_EQ(globalSystemAttributes(), &second);
}

}  // namespace
