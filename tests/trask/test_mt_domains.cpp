// Multi-threading domain properties: the domains of the tool configuration and the one
// diagnostic that collects every problem, with its caret lines.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "framework/checkpoint/CallList.h"
#include "framework/tq/component/MTDomainsSpec.h"

namespace {

// Holds everything one parser run produces, so that a test can check the parsed domains, the
// collected message text and the returned error flag side by side. The parse helper feeds
// properties and parameters to tq::parseMTDomains and returns this record. Where a message embeds
// the output of the underlying call-list parser, parserDiagnostic obtains that part from the
// parser itself, so the tests fix only the wording around it.
struct Outcome {
    tq::MTDomainsSpec spec;
    std::string text;
    bool errors;
};

Outcome parse(std::map<std::string, std::string> properties, tq::Params params = {}) {
    Outcome o;
    // A prefix put there by the caller must survive: messages are appended to it, and without
    // problems the text stays exactly this.
    o.text = "top.c: ";
    o.errors = tq::parseMTDomains(o.spec, properties, params, o.text);
    return o;
}

std::string parserDiagnostic(const std::string& text) {
    std::vector<cp::CallElement> calls;
    std::ostringstream os;
    // Only the printed diagnostic matters here; the parsed calls are thrown away.
    cp::parseCallList(text, calls, &os);
    return os.str();
}

}  // namespace

TEST(MTDomains, AbsentOrEmptyPropertiesAreFine) {
    for (auto properties :
         {std::map<std::string, std::string>{},
          std::map<std::string, std::string>{{"mtdomains", ""}, {"mtdomains_tool_config", ""}}}) {
        Outcome o = parse(properties);
        EXPECT_FALSE(o.errors);
        EXPECT_FALSE(o.spec.hasErrors);
        EXPECT_TRUE(o.spec.domains.empty());
        EXPECT_EQ(o.text, "top.c: ");
    }
}

TEST(MTDomains, ToolConfigurationDomainsAfterSubstitution) {
    tq::Params params;
    params["wrap"] = "no_wrap";
    Outcome o = parse({{"mtdomains_tool_config", "tool(${wrap}), other(a, b)"}}, params);
    EXPECT_FALSE(o.errors);
    EXPECT_EQ(o.spec.toolConfigText, "tool(${wrap}), other(a, b)");
    EXPECT_EQ(o.spec.toolConfig, "tool(no_wrap), other(a, b)");
    ASSERT_EQ(o.spec.domains.size(), 2u);
    EXPECT_EQ(o.spec.domains[0].name, "tool");
    // Positions are offsets from zero: "no_wrap" starts at 5 and "other" at 15. "${wrap}" and
    // "no_wrap" are both seven characters long, so the numbers hold for the text before and after
    // substitution.
    EXPECT_EQ(o.spec.domains[0].position, 0u);
    ASSERT_EQ(o.spec.domains[0].members.size(), 1u);
    EXPECT_EQ(o.spec.domains[0].members[0].text, "no_wrap");
    EXPECT_EQ(o.spec.domains[0].members[0].position, 5u);
    EXPECT_EQ(o.spec.domains[1].name, "other");
    EXPECT_EQ(o.spec.domains[1].position, 15u);
    ASSERT_EQ(o.spec.domains[1].members.size(), 2u);
    EXPECT_EQ(o.spec.domains[1].members[1].text, "b");
}

TEST(MTDomains, AnUnresolvedReferenceIsReportedAndStillParsed) {
    Outcome o = parse({{"mtdomains_tool_config", "tool($nope)"}});
    EXPECT_TRUE(o.errors);
    EXPECT_TRUE(o.spec.hasErrors);
    // The caret stands below the first letter of the unresolved name: four columns of indent plus
    // offset 6, just after the "$" at offset 5.
    EXPECT_EQ(o.text,
              "top.c: Couldn't substitute parameters into mtdomains_tool_config:-\n"
              "    tool($nope)\n"
              "          ^--- HERE\n");
    ASSERT_EQ(o.spec.domains.size(), 1u);
    // The reference stays in the text as written and becomes an ordinary member.
    EXPECT_EQ(o.spec.domains[0].members[0].text, "$nope");
}

TEST(MTDomains, ParseFailuresOfBothProperties) {
    tq::Params params;
    // The value lacks its closing parenthesis, so the property turns unparsable only once "$x" is
    // replaced. The message therefore shows both texts, followed by the failure of the second
    // property.
    params["x"] = "tool(";
    Outcome o = parse({{"mtdomains_tool_config", "$x"}, {"mtdomains", "a(b"}}, params);
    EXPECT_TRUE(o.errors);
    EXPECT_EQ(o.text,
              "top.c: Couldn't parse the mtdomains_tools_config property:-\n"
              "    $x\n"
              "which after substituting parameters is:-\n"
              "    tool(\n" +
                  parserDiagnostic("tool(") +
                  "Having difficulty parsing the mtdomains property:-\n"
                  "    a(b\n" +
                  parserDiagnostic("a(b") + "\n");
    // Without substitution the "which after" lines are left out.
    Outcome plain = parse({{"mtdomains_tool_config", "tool("}});
    EXPECT_EQ(plain.text,
              "top.c: Couldn't parse the mtdomains_tools_config property:-\n"
              "    tool(\n" +
                  parserDiagnostic("tool("));
}

TEST(MTDomains, NameSubstitutionCaretsCountFromTheWholeValue) {
    tq::Params params;
    params["ok"] = "x";
    Outcome o = parse({{"mtdomains", "a$ok(p), bb$bad(q), c(${}r)"}}, params);
    EXPECT_TRUE(o.errors);
    // "bb$bad" begins at offset 9 and the name after "$" at 12, so the caret stands in column 16
    // after the indent of four. "$ok" resolves and draws no message, and neither does "${}",
    // because it is in a member and not in a domain name.
    EXPECT_EQ(o.text,
              "top.c: Substituting parameters into domain names in the mtdomain property "
              "failed:-\n"
              "    a$ok(p), bb$bad(q), c(${}r)\n"
              "                ^--- HERE\n");
    EXPECT_TRUE(o.spec.domains.empty()) << "mtdomains keeps nothing";
}

TEST(MTDomains, DomainIdsPrintWithTheirNumber) {
    std::ostringstream os;
    os << tq::MTDomainId{7};
    EXPECT_EQ(os.str(), "MTDomain:7");
}
