// Registers, parameters and memory of a component with a real debug base, listed and accessed
// through the resource_ and memory_ functions of its instance.
#include <gmock/gmock.h>

#include <algorithm>

#include "debug/orvi/services/OrviInstanceMemory.h"
#include "tests/orvi_adapter/AdapterTestBench.h"

using namespace adaptertest;
using ::testing::HasSubstr;

namespace {

using Words = std::vector<uint64_t>;

std::string ids(std::initializer_list<uint64_t> rscIds) {
    std::string out = "{\"rscIds\":[";
    for (uint64_t id : rscIds) out += (out.back() == '[' ? "" : ",") + std::to_string(id);
    return out + "]}";
}

TEST(SKIVOrviComponentResources, RegistersAndParametersAreDescribed) {
    AdapterBench b;
    struct Case {
        const char* name;
        uint64_t bitWidth;
        const char* type;
        const char* rwMode;
    };
    const Case registers[] = {
        {"R32", 32, "", ""},
        {"R100", 100, "", ""},
        {"R192", 192, "", ""},
        {"NAME", 0, "string", ""},
        {"SINT", 16, "numericSigned", "r"},
        {"MODE", 8, "", "w"},          // access kind 3
        {"FLT", 64, "numericFp", ""},  // access kind 5
        {"PULSE", 0, "", ""},
    };
    for (const Case& k : registers) {
        const OrviResource& r = b.resource(k.name);
        EXPECT_TRUE(r.isRegister) << k.name;
        EXPECT_EQ(r.bitWidth, k.bitWidth) << k.name;
        EXPECT_EQ(r.type, k.type) << k.name;
        EXPECT_EQ(r.rwMode, k.rwMode) << k.name;
        EXPECT_EQ(r.subRscId, b.component.skiv.regNumberOf(k.name)) << k.name;
        EXPECT_EQ(r.descr, k.name) << k.name;
    }
    EXPECT_EQ(b.resource("FAIL").registerInfo.lsbOffset, 4u);
    const OrviResource& mode = b.resource("MODE");
    ASSERT_EQ(mode.enums.size(), 2u);
    EXPECT_EQ(mode.enums[1].value, OrviValue::fromU64(1));
    EXPECT_EQ(mode.enums[1].symbol, "ON");

    // Parameters: one group, init-time ones read-only, signed only for a range below zero.
    const OrviResource& enabled = b.resource("enabled");
    EXPECT_TRUE(enabled.isParameter);
    EXPECT_EQ(enabled.bitWidth, 1u);
    EXPECT_EQ(enabled.parameterInfo.defaultData, Words{1});
    const OrviResource& offset = b.resource("offset");
    EXPECT_EQ(offset.bitWidth, 64u);
    EXPECT_EQ(offset.type, "numericSigned");
    EXPECT_EQ(offset.parameterInfo.min, Words{uint64_t(-5)});
    EXPECT_EQ(offset.parameterInfo.max, Words{5});
    EXPECT_EQ(offset.parameterInfo.defaultData, Words{uint64_t(-2)});
    EXPECT_EQ(offset.rwMode, "");
    EXPECT_FALSE(offset.parameterInfo.initOnly);
    const OrviResource& count = b.resource("count");
    EXPECT_EQ(count.type, "");
    EXPECT_EQ(count.rwMode, "r");
    EXPECT_TRUE(count.parameterInfo.initOnly);
    EXPECT_EQ(b.resource("zero").type, "");
    const OrviResource& label = b.resource("label");
    EXPECT_EQ(label.type, "string");
    EXPECT_EQ(label.parameterInfo.defaultString, "lbl");
    EXPECT_EQ(label.subRscId, TestComponent::kLabel);

    std::vector<std::string> groups;
    for (const ResourceGroupInfo& g :
         b.instance->getServices().find<OrviInstanceResource>()->getGroups())
        groups.push_back(g.name + ":" + std::to_string(g.rscIds.size()));
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(groups, (std::vector<std::string>{"Core:8", "Odd:2", "Parameters:6", "Wide:1"}));
    EXPECT_THAT(b.text("resource_getListOfResourceGroups"),
                HasSubstr("\"descr\":\"Group containing parameters of this component.\""));
}

TEST(SKIVOrviComponentResources, RegisterValuesTravelIn128BitChunks) {
    AdapterBench b;
    auto& calls = b.component.skiv.registerCalls;
    const uint64_t r32 = b.rscId("R32"), r100 = b.rscId("R100"), r192 = b.rscId("R192");
    CallResult read = b.call("resource_read", ids({r32, r100, r192}));
    ASSERT_EQ(read.code, E_ok) << read.text;
    EXPECT_EQ(wordsOf(read.value, "data"),
              (Words{0x12345678, 0x1111222233334444ull, 0xF, 0xAAAA0000AAAA0000ull,
                     0xBBBB0000BBBB0000ull, 0xCCCC0000CCCC0000ull}));
    // One chunk each for 32 and 100 bits; 192 bits in one call of two chunks.
    ASSERT_EQ(calls.size(), 3u);
    for (const auto& c : calls) EXPECT_TRUE(c.sideEffects);
    EXPECT_EQ(calls[0].records.size(), 1u);
    EXPECT_EQ(calls[1].records.size(), 1u);
    ASSERT_EQ(calls[2].records.size(), 2u);
    EXPECT_EQ(calls[2].records[0].offset128, 0);
    EXPECT_EQ(calls[2].records[1].offset128, 1);
    EXPECT_EQ(calls[2].records[1].regNumber, b.component.skiv.regNumberOf("R192"));

    calls.clear();
    CallResult written = b.call(
        "resource_write", "{\"rscIds\":[" + std::to_string(r32) + "," + std::to_string(r100) + "," +
                              std::to_string(r192) + "],\"data\":[3405691582,7,8,9,10,11]}");
    ASSERT_EQ(written.code, E_ok) << written.text;
    EXPECT_EQ(b.component.r32, 0xCAFEBABEu);
    EXPECT_EQ(b.component.r100, (Words{7, 8}));
    EXPECT_EQ(b.component.r192, (Words{9, 10, 11}));
    // The third word of 192 bits goes with eight zero bytes in the second chunk.
    ASSERT_EQ(calls.size(), 3u);
    ASSERT_EQ(calls[2].records.size(), 2u);
    uint64_t high[2];
    std::memcpy(high, calls[2].records[1].bytes, 16);
    EXPECT_EQ(high[0], 11u);
    EXPECT_EQ(high[1], 0u);
    EXPECT_TRUE(calls[2].write);

    // A register of no width reads nothing, with a count of 0, and writes one zero chunk.
    calls.clear();
    const uint64_t pulse = b.rscId("PULSE");
    EXPECT_EQ(b.text("resource_read", ids({pulse})), "{\"data\":[]}");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].records.empty());
    EXPECT_EQ(
        b.call("resource_write", "{\"rscIds\":[" + std::to_string(pulse) + "],\"data\":[]}").code,
        E_ok);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].records.size(), 1u);

    // Refused accesses (reading a write-only register, writing a read-only one): the resource
    // codes, not the SKIV status.
    const uint64_t writeOnly = b.rscId("FLT"), readOnly = b.rscId("SINT");
    EXPECT_EQ(wordsOf(b.call("resource_read", ids({writeOnly})).value, "error"),
              (Words{writeOnly, 0xE139}));
    EXPECT_EQ(wordsOf(b.call("resource_write",
                             "{\"rscIds\":[" + std::to_string(readOnly) + "],\"data\":[1]}")
                          .value,
                      "error"),
              (Words{readOnly, 0xE13A}));
}

TEST(SKIVOrviComponentResources, StringRegistersAreReadUntilAShortChunkAndWrittenWithTheirNul) {
    AdapterBench b;
    auto& calls = b.component.skiv.registerCalls;
    const uint64_t name = b.rscId("NAME");
    struct Case {
        std::string text;
        size_t readCalls;  // chunks read
        size_t writeChunks;
    };
    const Case cases[] = {
        {"hello", 1, 1}, {"0123456789abcdef", 2, 2}, {"0123456789abcdefXYZ", 2, 2}, {"", 1, 1}};
    for (const Case& k : cases) {
        b.component.name = k.text;
        calls.clear();
        CallResult read = b.call("resource_read", ids({name}));
        EXPECT_EQ(read.text, "{\"data\":[],\"strings\":[\"" + k.text + "\"]}");
        EXPECT_EQ(calls.size(), k.readCalls) << k.text;

        calls.clear();
        b.component.name = "?";
        ASSERT_EQ(b.call("resource_write", "{\"rscIds\":[" + std::to_string(name) +
                                               "],\"data\":[],\"strings\":[\"" + k.text + "\"]}")
                      .code,
                  E_ok);
        EXPECT_EQ(b.component.name, k.text);
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_EQ(calls[0].records.size(), k.writeChunks) << k.text;
        // The last chunk holds the rest of the text, the NUL and zeros.
        const ksnapi::SKIVReg_t& last = calls[0].records.back();
        const size_t rest = k.text.size() % 16;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(last.bytes), rest),
                  k.text.substr(k.text.size() - rest));
        for (size_t i = rest; i < 16; ++i) EXPECT_EQ(last.bytes[i], 0) << k.text;
    }

    // A component that never ends its text, or fails with a full chunk, cannot hold the read.
    calls.clear();
    const uint64_t endless = b.rscId("ENDLESS"), stuck = b.rscId("STUCK");
    EXPECT_EQ(wordsOf(b.call("resource_read", ids({endless})).value, "error"),
              (Words{endless, 0xE139}));
    EXPECT_EQ(calls.size(), SKIVOrviComponentAdapter::kMaxStringRegisterChunks);
    calls.clear();
    EXPECT_EQ(wordsOf(b.call("resource_read", ids({stuck})).value, "error"),
              (Words{stuck, 0xE139}));
    EXPECT_EQ(calls.size(), 1u);
}

TEST(SKIVOrviComponentResources, ParameterValues) {
    AdapterBench b;
    const uint64_t enabled = b.rscId("enabled"), offset = b.rscId("offset"),
                   count = b.rscId("count"), label = b.rscId("label"), broken = b.rscId("broken");
    CallResult read = b.call("resource_read", ids({enabled, offset, count, label}));
    ASSERT_EQ(read.code, E_ok) << read.text;
    EXPECT_EQ(wordsOf(read.value, "data"), (Words{1, uint64_t(-2), 3}));
    EXPECT_THAT(read.text, HasSubstr("\"strings\":[\"lbl\"]"));

    const std::string longText(1100, 'q');
    CallResult written =
        b.call("resource_write", "{\"rscIds\":[" + std::to_string(offset) + "," +
                                     std::to_string(enabled) + "," + std::to_string(label) +
                                     "],\"data\":[4,0],\"strings\":[\"" + longText + "\"]}");
    ASSERT_EQ(written.code, E_ok) << written.text;
    EXPECT_EQ(b.component.ints[TestComponent::kOffset], 4);
    EXPECT_EQ(b.component.ints[TestComponent::kEnabled], 0);
    // A text longer than the record keeps its first 1023 characters.
    EXPECT_EQ(b.component.texts[TestComponent::kLabel], longText.substr(0, 1023));

    EXPECT_EQ(wordsOf(b.call("resource_read", ids({broken})).value, "error"),
              (Words{broken, 0xE139}));
    EXPECT_EQ(wordsOf(b.call("resource_write",
                             "{\"rscIds\":[" + std::to_string(broken) + "],\"data\":[1]}")
                          .value,
                      "error"),
              (Words{broken, 0xE13A}));
}

TEST(SKIVOrviComponentResources, MemorySpacesAndTheirEndianness) {
    const std::pair<uint8_t, const char*> cases[] = {
        {0, "variable"}, {1, "little"}, {2, "big"}, {3, "none"}};
    for (const auto& [byte, name] : cases) {
        AdapterBench b(nullptr, byte);
        EXPECT_EQ(b.text("memory_getMemorySpaces"),
                  std::string("[{\"spaceId\":0,\"name\":\"ram\",\"description\":\"main "
                              "memory\",\"maxAddr\":65535,"
                              "\"endianness\":\"") +
                      name + "\"}]");
        uint32_t skivSpace = 99;
        EXPECT_TRUE(b.adapter->findSKIVMemorySpace(0, skivSpace));
        EXPECT_EQ(skivSpace, 0u);
        EXPECT_FALSE(b.adapter->findSKIVMemorySpace(1, skivSpace));
    }
}

TEST(SKIVOrviComponentResources, MemoryAccessAndItsErrorList) {
    AdapterBench b;
    ASSERT_EQ(b.call("memory_write",
                     "{\"spaceId\":0,\"address\":16,\"byteWidth\":4,\"count\":3,"
                     "\"data\":[1311768467294899695,4294967295]}")
                  .code,
              E_ok);
    EXPECT_EQ(b.component.ram[16], 0xEF);
    EXPECT_EQ(b.component.ram[23], 0x12);
    EXPECT_EQ(b.component.ram[27], 0xFF);
    CallResult read =
        b.call("memory_read", "{\"spaceId\":0,\"address\":16,\"byteWidth\":2,\"count\":6}");
    ASSERT_EQ(read.code, E_ok) << read.text;
    EXPECT_EQ(read.text, "{\"data\":[1311768467294899695,4294967295]}");

    struct Case {
        const char* method;
        std::string params;
        Words data;
        Words error;
    };
    const Case cases[] = {
        // Three of four units read, the fourth refused: two words, the last unit zero.
        {"memory_read",
         "{\"spaceId\":0,\"address\":512,\"byteWidth\":4,\"count\":4}",
         {0xEEEEEEEEEEEEEEEEull, 0xEEEEEEEEull},
         {512 + 12, 0xE142}},
        // A read-only block refuses every unit of a write (permission denied).
        {"memory_write",
         "{\"spaceId\":0,\"address\":512,\"byteWidth\":4,\"count\":2,\"data\":[1]}",
         {},
         {512, 0xE142, 516, 0xE142}},
        // No block at the address: any other status is an internal error.
        {"memory_read",
         "{\"spaceId\":0,\"address\":1024,\"byteWidth\":1,\"count\":2}",
         {0},
         {1024, 0xEF00, 1025, 0xEF00}},
    };
    for (const Case& k : cases) {
        CallResult r = b.call(k.method, k.params);
        ASSERT_EQ(r.code, E_ok) << k.params << " " << r.text;
        EXPECT_EQ(wordsOf(r.value, "data"), k.data) << k.params;
        EXPECT_EQ(wordsOf(r.value, "error"), k.error) << k.params;
    }

    // Counts the SKIV call cannot carry, and data shorter than the access, are refused whole.
    const MemorySpaceInfo& ram =
        *b.instance->getServices().find<OrviInstanceMemory>()->getMemorySpace(0);
    MemoryReadResult result;
    EXPECT_EQ(b.adapter->readMemory(ram, 0, 1, 0x100000000ull, {}, result), E_data_size_error);
    EXPECT_TRUE(result.data.empty());
    MemoryWriteResult writeResult;
    EXPECT_EQ(b.adapter->writeMemory(ram, 0, 1, 0x100000000ull, {}, {}, writeResult),
              E_data_size_error);
    EXPECT_EQ(b.adapter->writeMemory(ram, 0, 8, 2, {}, {1}, writeResult), E_data_size_error);
    EXPECT_EQ(b.adapter->readMemory(ram, 0, uint64_t(1) << 33, 1, {}, result), E_data_size_error);
    MemorySpaceInfo unknown;
    unknown.spaceId = 7;
    EXPECT_EQ(b.adapter->readMemory(unknown, 0, 1, 1, {}, result), E_unknown_memory_space_id);
}

TEST(SKIVOrviComponentResources, StatusMapOfMemoryAccesses) {
    for (uint32_t status = 0; status < 13; ++status) {
        const OrviErrorCode expected = status == 0                   ? E_ok
                                       : status == 1 || status == 11 ? E_error_memory_abort
                                                                     : E_internal_error;
        EXPECT_EQ(SKIVOrviComponentAdapter::memoryStatusToOrviError(status), expected) << status;
    }
}

}  // namespace
