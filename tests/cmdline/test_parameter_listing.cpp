// The "--list-params" block: columns, ordering, defaults and missing values.
#include <gtest/gtest.h>

#include <sstream>

#include "framework/tq/plugin/StartupObjects.h"
#include "runtime/ParameterListing.h"

using ksnapi::SKIVParameterInfo_t;

namespace {
const std::string kRule = "#" + std::string(78, '-') + "\n";
const std::string kHeader =
    std::string("# Parameters:\n") +
    "# instance.parameter=value       #(type, mode) default = 'def value' : description : "
    "[min..max]\n" +
    kRule;
}  // namespace

TEST(ParameterListing, Lines) {
    struct Case {
        SKIVParameterInfo_t record;
        const char* value;
        std::string line;
    };
    const std::string longName(60, 'n');
    const Case cases[] = {
        {SKIVParameterInfo_t(0, "a.b", ksnapi::SKIV_PARAM_BOOL, "A flag", 0, 0, 1, 1, ""), "1",
         "a.b=1" + std::string(47, ' ') + "  # (bool  , init-time) default = '1'      : A flag\n"},
        {SKIVParameterInfo_t(0, "srv.port", ksnapi::SKIV_PARAM_INT, "Port", 1, 1, 65535, 31627, ""),
         "5",
         "srv.port=5" + std::string(42, ' ') +
             "  # (int   , run-time ) default = '0x7b8b' : Port\n"},
        {SKIVParameterInfo_t(0, "t.mode", ksnapi::SKIV_PARAM_STRING, "Mode", 0, 0, 0, 0,
                             "telnet-and-more"),
         "raw",
         "t.mode=raw" + std::string(42, ' ') +
             "  # (string, init-time) default = 'telnet-and-more' : Mode\n"},
        {SKIVParameterInfo_t(0, longName.c_str(), 0, "Odd", 0, 0, 0, 0, "d"), "v",
         longName + "=v  # ((invalid), init-time) default = 'd'      : Odd\n"},
        {SKIVParameterInfo_t(0, "x", 7, "Err", 0, 0, 0, 0, ""), "",
         "x=" + std::string(50, ' ') + "  # ((error), init-time) default = ''       : Err\n"},
        {SKIVParameterInfo_t(0, "neg", ksnapi::SKIV_PARAM_INT, "", 0, 0, -1, -1, ""), "",
         "neg=" + std::string(48, ' ') +
             "  # (int   , init-time) default = '0xffffffffffffffff' : \n"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        vov::formatParameterLine(out, c.record, c.value);
        EXPECT_EQ(out.str(), c.line);
    }
}

TEST(ParameterListing, BlockIsSortedBytewiseAndListsEachNameOnce) {
    const std::vector<SKIVParameterInfo_t> records = {
        SKIVParameterInfo_t(0, "b.x", ksnapi::SKIV_PARAM_STRING, "second", 0, 0, 0, 0, "s"),
        SKIVParameterInfo_t(0, "B.x", ksnapi::SKIV_PARAM_STRING, "upper", 0, 0, 0, 0, "u"),
        SKIVParameterInfo_t(0, "b", ksnapi::SKIV_PARAM_STRING, "prefix", 0, 0, 0, 0, "p"),
        SKIVParameterInfo_t(0, "b.x", ksnapi::SKIV_PARAM_STRING, "duplicate", 0, 0, 0, 0, "d"),
    };
    std::ostringstream out;
    vov::printParameterList(out, records, {{"b.x", "v"}});
    const std::string text = out.str();
    ASSERT_EQ(text.substr(0, kHeader.size()), kHeader);
    const std::string body = text.substr(kHeader.size());
    EXPECT_LT(body.find("B.x="), body.find("b="));
    EXPECT_LT(body.find("b="), body.find("b.x=v"));
    EXPECT_NE(body.find(": second\n"), std::string::npos);
    EXPECT_EQ(body.find("duplicate"), std::string::npos);
    EXPECT_EQ(body.substr(body.size() - kRule.size()), kRule);

    std::ostringstream empty;
    vov::printParameterList(empty, {}, {});
    EXPECT_EQ(empty.str(), kHeader + kRule);
}

TEST(ParameterListing, CacheReentrancyDefaultShownAsString) {
    const vov::ComponentMetadata* cache = vov::findComponentMetadata("PVCache");
    ASSERT_NE(cache, nullptr);
    std::vector<SKIVParameterInfo_t> records;
    for (SKIVParameterInfo_t p : cache->parameters) {
        std::string name = std::string("top.cache.") + p.name;
        ksnapi::copyRecordText(p.name, sizeof p.name, name.c_str());
        records.push_back(p);
    }
    std::ostringstream out;
    vov::printParameterList(out, records, {});
    const std::string text = out.str();
    const size_t at = text.find("top.cache.reentrancy_support=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.substr(at + 52, 40), "  # (string, init-time) default = 'env' ");
    EXPECT_NE(text.find("top.cache.cache_state_modelled=" + std::string(21, ' ') +
                        "  # (bool  , run-time ) default = '1'      : Model the cache state.\n"),
              std::string::npos);
}
