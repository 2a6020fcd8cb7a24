// The call log's value primitives and the forms of the debug interface's records, as the file
// holds them: one table of primitives, one of forms, and the records whole where the order and
// the widths of their fields are what a fault would change.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "remote/skivlog/SKIVLoggerXmlGen.h"
#include "tests/skivlog/LogFixture.h"

using SKIV2Logger::SKIV2LoggerXmlGenRun;
using SKIV2Logger::SKIVLoggerXmlGenBase;
using skivlogtest::WriterBench;
using namespace ksnapi;

namespace {

struct Case {
    const char* label;
    std::function<void(SKIV2LoggerXmlGenRun&)> write;
    std::string expected;
};

void expectCases(const std::vector<Case>& cases) {
    WriterBench bench;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(bench.written(c.write), c.expected);
        bench.snapshot();
    }
    EXPECT_EQ(skivlogtest::parseFailures(bench.snapshots()), "");
}

const uint8_t kBytes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const bool kBools[2] = {true, false};
const uint32_t kWords[2] = {7, 0xffffffff};
const uint64_t kLongs[2] = {1, 0x1234};
const uint8_t kSmall[2] = {0xde, 0x5};

TEST(SkivLogForms, Primitives) {
    uint32_t five = 5;
    uint64_t big = 0x123456789ull;
    bool yes = true;
    std::string text = "t";
    char c = 'q';
    auto at = [](uintptr_t a) { return reinterpret_cast<const void*>(a); };
    expectCases({
        {"hex 8", [](auto& w) { w.writeHex("v", 255, 8); }, "<v>0x000000ff</v>\n"},
        {"hex 2", [](auto& w) { w.writeHex("v", 255, 2); }, "<v>0xff</v>\n"},
        {"hex wider than digits", [](auto& w) { w.writeHex("v", 0x12345, 2); }, "<v>0x12345</v>\n"},
        {"bytes16", [](auto& w) { w.writeBytes16("bytes", kBytes); },
         "<bytes>0f0e0d0c 0b0a0908 07060504 03020100 </bytes>\n"},
        {"pointer", [&](auto& w) { w.writePointer("p", at(0xabc)); },
         "<p>0x0000000000000abc</p>\n"},
        {"null pointer", [](auto& w) { w.writePointer("p", nullptr); }, "<p>NULL</p>\n"},
        {"unsigned", [](auto& w) { w.writeUnsigned("n", 18446744073709551615ull); },
         "<n>18446744073709551615</n>\n"},
        {"optional unsigned", [&](auto& w) { w.writeOptionalUnsigned("n", &five); }, "<n>5</n>\n"},
        {"optional unsigned null", [](auto& w) { w.writeOptionalUnsigned("n", nullptr); },
         "<n>NULL</n>\n"},
        {"optional unsigned64", [&](auto& w) { w.writeOptionalUnsigned64("n", &big); },
         "<n>4886718345</n>\n"},
        {"optional hex", [&](auto& w) { w.writeOptionalHex("n", &big, 16); },
         "<n>0x0000000123456789</n>\n"},
        {"optional bool", [&](auto& w) { w.writeOptionalBool("b", &yes); }, "<b>true</b>\n"},
        {"optional string", [&](auto& w) { w.writeOptionalString("s", &text); }, "<s>t</s>\n"},
        {"cstring null", [](auto& w) { w.writeCString("s", nullptr); }, "<s>NULL</s>\n"},
        {"cstring bounded", [](auto& w) { w.writeCString("s", "abcdef", 3); }, "<s>abc</s>\n"},
        {"optional char", [&](auto& w) { w.writeOptionalChar("c", &c); }, "<c>q</c>\n"},
        {"bits5", [](auto& w) { w.writeBits5("b", 0x35); }, "<b>10101</b>\n"},
        {"name with brackets", [](auto& w) { w.writeBool("features[out]", false); },
         "<features_out_>false</features_out_>\n"},
        {"empty name", [](auto& w) { w.writeNull(""); }, "<emptyIdent>NULL</emptyIdent>\n"},
        {"digit first", [](auto& w) { w.writeNull("1st"); }, "<_st>NULL</_st>\n"},
        {"dash and dot first", [](auto& w) { w.writeNull("-a.b-c"); }, "<_a.b-c>NULL</_a.b-c>\n"},
        {"escaping", [](auto& w) { w.writeString("s", "a<b & \"c\""); },
         "<s>a&lt;b &amp; &quot;c&quot;</s>\n"},
        {"apostrophe, tab, 0x01, 0xE4, line feed",
         [](auto& w) { w.writeString("s", "'\t\x01\xe4\n>"); },
         "<s>&apos;\\x09\\x01\\xe4\\x0a&gt;</s>\n"},
        {"char escaped", [](auto& w) { w.writeChar("c", '&'); }, "<c>&amp;</c>\n"},
        {"bool array", [](auto& w) { w.writeBoolArray("a", kBools, 2); },
         "<a>\n    <bool_array>true</bool_array>\n    <bool_array>false</bool_array>\n</a>\n"},
        {"bool array null", [](auto& w) { w.writeBoolArray("a", nullptr, 2); },
         "<a>\n    <bool_array>NULL</bool_array>\n</a>\n"},
        {"char array", [](auto& w) { w.writeCharArray("enable", "x<", 2); },
         "<enable>\n    <enable>x</enable>\n    <enable>&lt;</enable>\n</enable>\n"},
        {"char array null", [](auto& w) { w.writeCharArray("enable", nullptr, 2); },
         "<enable>\n    <string>NULL</string>\n</enable>\n"},
        {"u32 array", [](auto& w) { w.writeUnsigned32Array("a", kWords, 2, false); },
         "<a>\n    <value>7</value>\n    <value>4294967295</value>\n</a>\n"},
        {"u32 array hex", [](auto& w) { w.writeUnsigned32Array("a", kWords, 1, true); },
         "<a>\n    <value>0x00000007</value>\n</a>\n"},
        {"u32 array null", [](auto& w) { w.writeUnsigned32Array("a", nullptr, 2, false); },
         "<a>\n    <a>NULL</a>\n</a>\n"},
        {"u64 array hex", [](auto& w) { w.writeUnsigned64Array("a", kLongs, 2, true); },
         "<a>\n    <int>0x0000000000000001</int>\n    <int>0x0000000000001234</int>\n</a>\n"},
        {"u64 array null", [](auto& w) { w.writeUnsigned64Array("a", nullptr, 2, false); },
         "<a>\n    <int>NULL</int>\n</a>\n"},
        {"byte array hex", [](auto& w) { w.writeByteArray("d", kSmall, 2, true); },
         "<d>\n    <value>0xde</value>\n    <value>0x05</value>\n</d>\n"},
        {"byte array null", [](auto& w) { w.writeByteArray("d", nullptr, 2, true); },
         "<d>\n    <d>NULL</d>\n</d>\n"},
        {"empty array", [](auto& w) { w.writeByteArray("d", kSmall, 0, true); }, "<d>\n</d>\n"},
    });
}

TEST(SkivLogForms, ElapsedTimeText) {
    EXPECT_EQ(SKIVLoggerXmlGenBase::elapsedText(1500000000ull), "1.500000 s");
    EXPECT_EQ(SKIVLoggerXmlGenBase::elapsedText(25000ull), "0.000025 s");
    EXPECT_EQ(SKIVLoggerXmlGenBase::elapsedText(12000345999ull), "12.000345 s");
}

TEST(SkivLogForms, EnumerationsAndFlagSets) {
    expectCases({
        {"status by name", [](auto& w) { w.writeStatus("return", 4); },
         "<return>SKIV_STATUS_CmdNotSupported</return>\n"},
        {"status 12", [](auto& w) { w.writeStatus("return", 12); },
         "<return>Invalid return type: 0xc</return>\n"},
        {"status -1", [](auto& w) { w.writeStatus("return", static_cast<uint32_t>(-1)); },
         "<return>Invalid return type: 0xffffffff</return>\n"},
        {"mode 2", [](auto& w) { w.writeExecModeNumber("m", 2); }, "<m>SKIV_EXECMODE_Bpt</m>\n"},
        {"mode 7", [](auto& w) { w.writeExecModeNumber("m", 7); },
         "<m>Unknown execution mode: 7</m>\n"},
        {"optional mode null", [](auto& w) { w.writeOptionalExecModeNumber("m", nullptr); },
         "<m>NULL</m>\n"},
        {"bpt type user", [](auto& w) { w.writeBptType("t", 0x8000); },
         "<t>SKIV_BPT_USER_DEFINED</t>\n"},
        {"bpt type 6", [](auto& w) { w.writeBptType("t", 6); }, "<t>Invalid bpt type: 0x6</t>\n"},
        {"condition 6", [](auto& w) { w.writeBptConditionOperator("c", 6); },
         "<c>SKIV_BPT_COND_LESS_THAN_OR_EQUALS_SIGNED</c>\n"},
        {"condition 7", [](auto& w) { w.writeBptConditionOperator("c", 7); },
         "<c>Invalid breakpoint condition operator: 0x7</c>\n"},
        {"configure 2", [](auto& w) { w.writeBptConfigure("c", 2); },
         "<c>Invalid SKIVBptConfigure value: 0x2</c>\n"},
        {"action 1", [](auto& w) { w.writeExceptionAction("a", 1); },
         "<a>SKIV_EXCEPTION_Lower</a>\n"},
        {"factory error 13", [](auto& w) { w.writeFactoryErrorCode("e", 13); },
         "<e>SKIVFACT_ERRORCODE_13</e>\n"},
        {"factory error 14", [](auto& w) { w.writeFactoryErrorCode("e", 14); },
         "<e>Invalid factory error code: 0xe</e>\n"},
        {"severity 3", [](auto& w) { w.writeFactorySeverity("s", 3); },
         "<s>Invalid factory severity code: 0x3</s>\n"},
        {"data type 3", [](auto& w) { w.writeValueDataType("d", 3); }, "<d>SKIV_PARAM_INT</d>\n"},
        {"display 9", [](auto& w) { w.writeRegDisplay("d", 9); }, "<d>SKIV_REGTYPE_OCT</d>\n"},
        {"access 6", [](auto& w) { w.writeRegAccessAttribute("a", 6); },
         "<a>Invalid reg access attribute: 0x6</a>\n"},
        {"endianness 1", [](auto& w) { w.writeEndianness("e", 1); }, "<e>LE</e>\n"},
        {"endianness 3", [](auto& w) { w.writeEndianness("e", 3); }, "<e>0x00000003</e>\n"},
        {"handled 0", [](auto& w) { w.writeTargetFeatureBpts("h", 0); }, "<h></h>\n"},
        {"handled 0x02", [](auto& w) { w.writeTargetFeatureBpts("h", 0x02); },
         "<h>SKIV_TARGET_FEATURE_BPT_MEMORY</h>\n"},
        {"handled 0x05", [](auto& w) { w.writeTargetFeatureBpts("h", 0x05); },
         "<h>SKIV_TARGET_FEATURE_BPT_{PROGRAM, REGISTER}</h>\n"},
        {"handled 0x41", [](auto& w) { w.writeTargetFeatureBpts("h", 0x41); },
         "<h>SKIV_TARGET_FEATURE_BPT_{PROGRAM, 0x1}</h>\n"},
        {"handled 0x3F", [](auto& w) { w.writeTargetFeatureBpts("h", 0x3F); },
         "<h>SKIV_TARGET_FEATURE_BPT_{PROGRAM, MEMORY, REGISTER, INST_STEP, PROGRAM_RANGE, "
         "EXCEPTION}</h>\n"},
        {"trigger 3", [](auto& w) { w.writeBptTriggerType("t", 3); },
         "<t>SKIV_BPT_TRIGGER_ON_{READ, WRITE}</t>\n"},
        {"trigger 0x10", [](auto& w) { w.writeBptTriggerType("t", 0x10); },
         "<t>SKIV_BPT_TRIGGER_ON_0x2</t>\n"},
    });
}

TEST(SkivLogForms, NameTablesOfTheOwner) {
    SKIV2Logger::MemSpaceNames spaces;
    SKIV2Logger::RegNames regs;
    SKIVLocation_t address;
    address.spaceId = 2;
    address.addr = 0x8000;
    SKIVReg_t reg;
    reg.regNumber = 15;
    reg.bytes[0] = 0x34;
    reg.bytes[1] = 0x12;
    const std::string spaceUnknown =
        "<a>\n    <spaceId>2</spaceId>\n    <spaceName>unknown memSpaceInfo</spaceName>\n"
        "    <addr>0x0000000000008000</addr>\n</a>\n";
    const std::string regBody =
        "    <regNumber>15</regNumber>\n"
        "    <bytes>00000000 00000000 00000000 00001234 </bytes>\n"
        "    <offset128>0</offset128>\n    <isUndefined>false</isUndefined>\n"
        "    <attribute>SKIV_REG_READ_WRITE</attribute>\n";
    WriterBench bench;
    auto& w = bench.writer();
    EXPECT_EQ(bench.written([&](auto& x) { x.writeAddress("a", address); }), spaceUnknown)
        << "no table yet";
    EXPECT_EQ(bench.written([&](auto& x) { x.writeReg("reg", reg); }),
              "<reg>\n" + regBody + "</reg>\n");
    w.setMemSpaceNames(&spaces);
    w.setRegNames(&regs);
    spaces[2] = "";
    regs[15] = "";
    EXPECT_EQ(bench.written([&](auto& x) { x.writeAddress("a", address); }), spaceUnknown)
        << "an empty name counts as none";
    spaces[2] = "Secure";
    regs[15] = "R15";
    EXPECT_EQ(bench.written([&](auto& x) { x.writeAddress("a", address); }),
              "<a>\n    <spaceId>2</spaceId>\n    <spaceName>Secure</spaceName>\n"
              "    <addr>0x0000000000008000</addr>\n</a>\n");
    EXPECT_EQ(
        bench.written([&](auto& x) { x.writeRegArray("reg[in/out]", &reg, 1); }),
        "<reg_in_out_>\n    <R15>\n" +
            std::regex_replace(regBody, std::regex("\n    "), "\n        ").insert(0, "    ") +
            "    </R15>\n</reg_in_out_>\n");
    bench.snapshot();
    EXPECT_EQ(skivlogtest::parseFailures(bench.snapshots()), "");
}

TEST(SkivLogForms, BreakpointRequestAtTheRecordsWidths) {
    SKIVBptRequest_t request;
    request.address.overlay = 1;
    request.address.location.spaceId = 0;
    request.address.location.addr = 0x100;
    request.sizeOfAddressRange = 0x100000004ull;
    request.enabled = 1;
    copySKIVText(request.conditions, "x>1");
    request.useFormalCondition = true;
    request.formalCondition =
        SKIVBptCondition_t(SKIV_BPT_COND_GREATER_THAN_UNSIGNED, 0xffffffff00000001ull, 3, 4, 32);
    request.type = SKIV_BPT_MEMORY;
    request.regNumber = 9;
    request.temporary = 0;
    request.triggerType = 0x9;
    request.continueExecution = true;
    expectCases({
        {"request", [&](auto& w) { w.writeBptRequest("bptInfo", &request); },
         "<bptInfo>\n"
         "    <address>\n"
         "        <overlay>1</overlay>\n"
         "        <location>\n"
         "            <spaceId>0</spaceId>\n"
         "            <spaceName>unknown memSpaceInfo</spaceName>\n"
         "            <addr>0x0000000000000100</addr>\n"
         "        </location>\n"
         "    </address>\n"
         "    <sizeOfAddressRange>4294967300</sizeOfAddressRange>\n"
         "    <enabled>1</enabled>\n"
         "    <conditions>x&gt;1</conditions>\n"
         "    <useFormalCondition>true</useFormalCondition>\n"
         "    <formalCondition>\n"
         "        <conditionOperator>Invalid breakpoint condition operator: "
         "0x7</conditionOperator>\n"
         "        <comparisonValue>18446744069414584321</comparisonValue>\n"
         "        <threadID>3</threadID>\n"
         "        <ignoreCount>4</ignoreCount>\n"
         "        <bitwidth>32</bitwidth>\n"
         "    </formalCondition>\n"
         "    <type>SKIV_BPT_MEMORY</type>\n"
         "    <regNumber>9</regNumber>\n"
         "    <temporary>0</temporary>\n"
         "    <triggerType>SKIV_BPT_TRIGGER_ON_{READ, 0x1}</triggerType>\n"
         "    <continueExecution>true</continueExecution>\n"
         "</bptInfo>\n"},
        {"null request", [](auto& w) { w.writeBptRequest("bptInfo", nullptr); },
         "<bptInfo>NULL</bptInfo>\n"},
        {"null description array", [](auto& w) { w.writeBptDescriptionArray("b", nullptr, 1); },
         "<b>\n    <breakpoints>NULL</breakpoints>\n</b>\n"},
    });
}

TEST(SkivLogForms, RecordForms) {
    SKIVRegInfo_t symbolic("PSR", "status", 16, 32, true, SKIVRegDetails_t{1, 3},
                           SKIV_REGTYPE_SYMBOL, SKIVRegSymbols_t{2, nullptr}, nullptr, 0, 7, false,
                           true, 0, SKIV_REG_READ_ONLY, 16);
    SKIVRegInfo_t plain = symbolic;
    plain.display = SKIV_REGTYPE_HEX;
    SKIVMemBlockInfo_t block;
    copySKIVText(block.name, "high");
    block.startAddr = 0x100000000ull;
    SKIVParameterInfo_t params[2] = {
        SKIVParameterInfo_t(1, "cpu.freq", SKIV_PARAM_INT, "d", 0, -1, INT64_MAX, -5, ""),
        SKIVParameterInfo_t(2, "x<y", 9, "", 1, 0, 0, 0, "s")};
    SKIVPipeStageField_t field;
    field.pipeStageId = 3;
    field.registerId = 0xfffffffe;
    SKIVException_t exceptions[1];
    exceptions[0].number = 4;
    copySKIVText(exceptions[0].name, "NMI");
    exceptions[0].vector.overlay = 0;
    exceptions[0].vector.location.addr = 0x8;
    SKIVMemSpaceInfo_t space("Secure", "s", 2, 8, 0xffffffffull, 1, 1, 0, 1, 0, 2, 0, 5);
    WriterBench bench;
    auto contains = [&](auto write, std::vector<std::string> parts) {
        std::string text = bench.written(write);
        for (const auto& part : parts)
            EXPECT_NE(text.find(part), std::string::npos) << part << "\nin\n" << text;
        bench.snapshot();
        return text;
    };
    std::string regInfo = contains([&](auto& w) { w.writeRegInfo(symbolic); }, {});
    EXPECT_EQ(regInfo,
              "<PSR>\n"
              "    <description>status</description>\n"
              "    <regNumber>16</regNumber>\n"
              "    <bitsWide>32</bitsWide>\n"
              "    <hasSideEffects>1</hasSideEffects>\n"
              "    <details>\n"
              "        <type>SKIV_REGTYPE_Compound</type>\n"
              "        <count>3</count>\n"
              "    </details>\n"
              "    <display>SKIV_REGTYPE_SYMBOL</display>\n"
              "    <symbols>\n"
              "        <numSymbols>2</numSymbols>\n"
              "        <Symbols>NULL</Symbols>\n"
              "    </symbols>\n"
              "    <fpFormat></fpFormat>\n"
              "    <lsbOffset>0</lsbOffset>\n"
              "    <dwarfIndex>7</dwarfIndex>\n"
              "    <isProfiled>false</isProfiled>\n"
              "    <isPipeStageField>true</isPipeStageField>\n"
              "    <threadID>0</threadID>\n"
              "    <attribute>SKIV_REG_READ_ONLY</attribute>\n"
              "    <canonicalRegisterNumber>16</canonicalRegisterNumber>\n"
              "</PSR>\n");
    contains([&](auto& w) { w.writeRegInfo(plain); },
             {"    <symbols>Register is not of type SKIV_REGTYPE_SYMBOL</symbols>\n"});
    contains([&](auto& w) { w.writeMemBlockInfoArray("blocks", &block, 1); },
             {"<blocks>\n    <high>\n", "<startAddr>0x0000000100000000</startAddr>",
              "<supportedMultiplesOfMAU>\n            <value>0</value>\n"});
    contains([&](auto& w) { w.writeParameterInfoArray("params[desiredNumber]", params, 2); },
             {"<params_desiredNumber_>\n    <cpu.freq>\n        <id>1</id>\n",
              "<minValue>-1</minValue>", "<maxValue>9223372036854775807</maxValue>",
              "<defaultValue>-5</defaultValue>", "    </cpu.freq>\n    <x_y>\n",
              "<name>x&lt;y</name>", "<dataType>Invalid value data type: 0x9</dataType>"});
    contains([&](auto& w) { w.writeParameterInfoArray("params", nullptr, 2); },
             {"<params>\n    <param>NULL</param>\n</params>\n"});
    contains([&](auto& w) { w.writeExceptionArray("exceptions", nullptr, 3); },
             {"<exceptions>\n    <exception>NULL</exception>\n</exceptions>\n"});
    contains([&](auto& w) { w.writeExceptionArray("exceptions", exceptions, 1); },
             {"<exception>\n        <number>4</number>\n        <name>NMI</name>\n"
              "        <vector>\n            <overlay>0</overlay>\n            <location>\n"});
    contains([&](auto& w) { w.writePipeStageFieldArray("f", &field, 1); },
             {"<pipeStageField>\n        <pipeStageId>3</pipeStageId>\n"
              "        <registerId>4294967294</registerId>\n"});
    contains([&](auto& w) { w.writePipeStageArray("f", nullptr, 1); },
             {"<pipeStages>NULL</pipeStages>"});
    contains(
        [&](auto& w) { w.writeMemSpaceInfoArray("spaces", &space, 1); },
        {"<spaces>\n    <Secure>\n        <description>s</description>\n",
         "<maxAddress>0x00000000ffffffff</maxAddress>", "<isVirtualMemory>true</isVirtualMemory>",
         "<endianness>BE</endianness>", "<dwarfMemSpaceId>5</dwarfMemSpaceId>"});
    SKIVParameterValue_t value(7, SKIV_PARAM_INT, -1, "a\"b");
    contains([&](auto& w) { w.writeParameterValueArray("v", &value, 1); },
             {"<parameterValue>\n        <parameterID>7</parameterID>\n"
              "        <dataType>SKIV_PARAM_INT</dataType>\n        <intValue>-1</intValue>\n"
              "        <stringValue>a&quot;b</stringValue>\n"});
    SKIVFactoryErrorMessage_t error(3, 9, "bad", 2);
    contains([&](auto& w) { w.writeOptionalFactoryErrorMessage("error", &error); },
             {"<errorCode>SKIVFACT_ERRORCODE_3</errorCode>", "<message>bad</message>",
              "<severity>SKIVFACT_SEVERITY_ERROR</severity>"});
    SKIVTargetFeatures_t features;
    copySKIVText(features.targetName, "cpu");
    features.handledBreakpoints = 0x05;
    contains(
        [&](auto& w) { w.writeTargetFeatures("features[out]", &features); },
        {"<features_out_>\n    <targetName>cpu</targetName>\n",
         "<handledBreakpoints>SKIV_TARGET_FEATURE_BPT_{PROGRAM, REGISTER}</handledBreakpoints>"});
    SKIVTargetInfo_t info(3, "T", "top.cpu0");
    contains([&](auto& w) { w.writeOptionalTargetInfo("targetInfo", &info); },
             {"<instanceName>top.cpu0</instanceName>",
              "<canRunInBackground>false</canRunInBackground>"});
    SKIVCacheInfo_t cache;
    cache.cacheLineSize = 64;
    cache.writeThrough = true;
    contains([&](auto& w) { w.writeCacheInfo("c", &cache); },
             {"<cacheLineSize>64</cacheLineSize>", "<writeThrough>true</writeThrough>"});
    EXPECT_EQ(skivlogtest::parseFailures(bench.snapshots()), "");
}

// The rules written plainly, byte by byte, for texts and names long and short enough to reach
// every way the writer takes: runs of plain bytes and escapes, names past the end tag's copy in
// words, numbers at each count of digits, padding past sixteen digits.
std::string plainEscaped(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '"')
            out += "&quot;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '\'')
            out += "&apos;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c < 0x20 || c > 0x7e) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

std::string plainName(const std::string& name) {
    if (name.empty()) return "emptyIdent";
    std::string out = name;
    for (size_t i = 0; i < out.size(); ++i) {
        char c = out[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        bool later = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!(letter || (i > 0 && later))) out[i] = '_';
    }
    return out;
}

TEST(SkivLogForms, LongAndShortTextsNamesAndNumbers) {
    std::string everyByte;
    for (int c = 0; c < 256; ++c) everyByte += static_cast<char>(c);
    std::string mixed;
    while (mixed.size() < 10000) mixed += "plain text<&>'\"\x01\xff ";
    std::vector<std::string> texts = {"",
                                      "plain",
                                      "<",
                                      "a&",
                                      "&b",
                                      std::string(40, 'p') + "\"",
                                      everyByte,
                                      std::string(4096, '"'),
                                      std::string(5000, '"'),
                                      std::string(5000, 'q') + "<" + std::string(5000, 'q'),
                                      mixed};
    std::vector<Case> cases;
    for (const auto& text : texts)
        cases.push_back({"text", [text](auto& w) { w.writeString("s", text); },
                         "<s>" + plainEscaped(text) + "</s>\n"});
    const std::string pattern = "name[in]0.x-y\xe4 z_";
    for (size_t length : {1, 2, 5, 9, 31, 32, 33, 34, 64, 65, 100, 300}) {
        std::string name;
        while (name.size() < length) name += pattern[name.size() % pattern.size()];
        std::string tag = plainName(name);
        cases.push_back({"name", [name](auto& w) { w.writeUnsigned(name, 7); },
                         "<" + tag + ">7</" + tag + ">\n"});
        cases.push_back({"tags",
                         [name](auto& w) {
                             w.writeTag(name, true, true);
                             w.writeTag(name, false, true);
                         },
                         "<" + tag + ">\n</" + tag + ">\n"});
    }
    std::vector<uint64_t> numbers = {0,
                                     9,
                                     10,
                                     99,
                                     100,
                                     999,
                                     1000,
                                     65535,
                                     4294967295ull,
                                     9999999999999999999ull,
                                     10000000000000000000ull,
                                     18446744073709551615ull};
    for (uint64_t n = 1; n < 10000000000000000000ull; n *= 10) {
        numbers.push_back(n);
        numbers.push_back(n - 1 + n);
    }
    for (uint64_t n : numbers)
        cases.push_back({"unsigned", [n](auto& w) { w.writeUnsigned("n", n); },
                         "<n>" + std::to_string(n) + "</n>\n"});
    for (int64_t n : {int64_t(0), int64_t(-1), int64_t(-10), int64_t(-9223372036854775807 - 1),
                      int64_t(9223372036854775807)})
        cases.push_back({"signed", [n](auto& w) { w.writeSigned("n", n); },
                         "<n>" + std::to_string(n) + "</n>\n"});
    struct Hex {
        uint64_t value;
        unsigned digits;
        const char* text;
    };
    for (Hex h : {Hex{0, 0, "0x0"}, Hex{0, 1, "0x0"}, Hex{0, 16, "0x0000000000000000"},
                  Hex{0xabc, 0, "0xabc"}, Hex{0x10, 3, "0x010"},
                  Hex{18446744073709551615ull, 16, "0xffffffffffffffff"},
                  Hex{18446744073709551615ull, 2, "0xffffffffffffffff"},
                  Hex{1, 17, "0x00000000000000001"}, Hex{0x123, 24, "0x000000000000000000000123"}})
        cases.push_back({"hex", [h](auto& w) { w.writeHex("h", h.value, h.digits); },
                         std::string("<h>") + h.text + "</h>\n"});
    cases.push_back({"deep",
                     [](auto& w) {
                         for (int i = 0; i < 20; ++i) w.writeTag("d", true, true);
                         w.writeBool("b", true);
                         for (int i = 0; i < 20; ++i) w.writeTag("d", false, true);
                     },
                     [] {
                         std::string text;
                         for (int i = 0; i < 20; ++i) text += std::string(4 * i, ' ') + "<d>\n";
                         text += std::string(80, ' ') + "<b>true</b>\n";
                         for (int i = 19; i >= 0; --i) text += std::string(4 * i, ' ') + "</d>\n";
                         return text;
                     }()});
    expectCases(cases);
}

// An element written where the cursor is not at the end of the output (moved back to the
// provisional position over bytes already written) lands there whole, and what it does not
// cover stays as it was: the file is never cut.
TEST(SkivLogForms, ElementWrittenBackOverEarlierOutput) {
    for (size_t length : {1, 60, 9000}) {
        SCOPED_TRACE(length);
        WriterBench bench;
        auto& w = bench.writer();
        bench.begin("T");
        const uint64_t at = w.provisionalPosition();
        const std::string prefix = bench.fileText().substr(0, at);
        const std::string rootClosing = bench.fileText().substr(at + 9);
        w.writeString("first", std::string(100, 'a'));
        w.moveToProvisionalPosition();
        const std::string text(length, '&');
        w.writeString("second", text);
        w.writeTag("T", false, true);
        w.writeProvisionalClosing(true, "");
        const std::string old =
            "    </T>\n" + rootClosing + "        <first>" + std::string(100, 'a') + "</first>\n";
        std::string now =
            "        <second>" + plainEscaped(text) + "</second>\n" + "    </T>\n" + rootClosing;
        if (now.size() < old.size()) now += old.substr(now.size());
        EXPECT_EQ(bench.fileText(), prefix + now);
    }
}

// A text field filling its whole size is read to its end and no further.
TEST(SkivLogForms, FullTextFieldStopsAtItsEnd) {
    SKIVExecMode_t modes[2];
    memset(modes[0].name, 'n', sizeof modes[0].name);
    modes[0].number = 1;
    modes[1].number = 9;
    WriterBench bench;
    std::string text = bench.written([&](auto& w) { w.writeExecModeArray("m", modes, 2); });
    EXPECT_NE(text.find("<name>" + std::string(kSKIVTextSize, 'n') + "</name>"), std::string::npos);
    EXPECT_NE(text.find("<number>Unknown execution mode: 9</number>"), std::string::npos);
}

}  // namespace
