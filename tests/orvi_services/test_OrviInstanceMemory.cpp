// The memory add-on: the order of its request checks, the safe bounds of an access, attributes,
// translations and sideband information, against a small byte-array model.
#include <gtest/gtest.h>

#include <cstring>

#include "debug/orvi/services/OrviInstanceMemory.h"
#include "tests/orvi_services/ServiceTestHost.h"

using namespace orvi::r0master;
using orvi::r0master::test::TestServiceHost;

namespace {

// 64 KiB of memory at 0x1000 ... 0x10fff, little-endian, packed as the protocol packs it.
class MemoryBench : public ::testing::Test {
  protected:
    void SetUp() override {
        memory.setDefaultReadDelegate(
            MemoryReadDelegate::bind<MemoryBench, &MemoryBench::read>(this));
        memory.setDefaultWriteDelegate(
            MemoryWriteDelegate::bind<MemoryBench, &MemoryBench::write>(this));
        OrviMemorySpace& ram = memory.addMemorySpace("ram");
        ram.minAddr = 0x1000;
        ram.maxAddr = 0x10fff;
        ram.endianness = "little";
        ram.attrib["secure"] =
            AttributeInfo{"Boolean", "secure access", {}, true, OrviValue::fromBool(false)};
        ram.attrib["level"] = AttributeInfo{"NumberS64", "", {}, false, OrviValue::fromS64(-1)};
        bytes.assign(0x10000, 0);
    }
    OrviErrorCode read(const MemorySpaceInfo& s, uint64_t address, uint64_t width, uint64_t count,
                       const OrviValueMap& attrib, MemoryReadResult& out) {
        lastAttrib = attrib;
        out.data.assign((width * count + 7) / 8, 0);
        // Units past maxAddr are not read: each is reported as (address, code).
        uint64_t inside = 0;
        while (inside < count && address + inside * width + width - 1 <= s.maxAddr) ++inside;
        std::memcpy(out.data.data(), &bytes[address - s.minAddr], width * inside);
        for (uint64_t i = inside; i < count; ++i) {
            out.error.push_back(address + i * width);
            out.error.push_back(E_error_memory_abort);
        }
        if (address == 0x2000) out.error.push_back(0x2000);
        return E_ok;
    }
    OrviErrorCode write(const MemorySpaceInfo& s, uint64_t address, uint64_t width, uint64_t count,
                        const OrviValueMap&, const std::vector<uint64_t>& data,
                        MemoryWriteResult& out) {
        ++writes;
        uint64_t inside = 0;
        while (inside < count && address + inside * width + width - 1 <= s.maxAddr) ++inside;
        std::memcpy(&bytes[address - s.minAddr], data.data(), width * inside);
        for (uint64_t i = inside; i < count; ++i) {
            out.error.push_back(address + i * width);
            out.error.push_back(E_error_memory_abort);
        }
        if (address == 0x3000) out.error.push_back(0x3000);
        return writeCode;
    }

    TestServiceHost host;
    OrviInstanceMemory memory{&host};
    std::vector<uint8_t> bytes;
    OrviValueMap lastAttrib;
    int writes = 0;
    OrviErrorCode writeCode = E_ok;
};

TEST_F(MemoryBench, RegistersItsFunctionsInOrder) {
    EXPECT_EQ(host.order, (std::vector<std::string>{"memory_getMemorySpaces", "memory_read",
                                                    "memory_write", "memory_translateAddress",
                                                    "memory_getUsefulAddressTranslations",
                                                    "memory_getSidebandInfo"}));
    EXPECT_EQ(host.owners["memory_read"], "OrviInstanceMemory");
}

TEST_F(MemoryBench, ReadAndWriteCheckInTheirOrder) {
    struct Case {
        const char* params;
        const char* read;
        const char* write;  // with data of the right length added
    } cases[] = {
        // The space is checked before the address is read.
        {"{spaceId:1}", "error 0xE103: Unknown memory space id.",
         "error 0xE103: Unknown memory space id."},
        {"{spaceId:0,address:0xfff,byteWidth:1,count:1}",
         "error 0xE113: address must be within [minAddr...maxAddr]",
         "error 0xE113: address should be within [minAddr...maxAddr]"},
        {"{spaceId:0,address:0x11000,byteWidth:1,count:1}",
         "error 0xE113: address must be within [minAddr...maxAddr]",
         "error 0xE113: address should be within [minAddr...maxAddr]"},
        {"{spaceId:0,address:0x1000,byteWidth:3,count:1}",
         "error 0xE102: byteWidth must be power of 2",
         "error 0xE102: byteWidth should be power of 2"},
        {"{spaceId:0,address:0x1000,byteWidth:0,count:1}",
         "error 0xE102: byteWidth must be power of 2",
         "error 0xE102: byteWidth should be power of 2"},
        {"{spaceId:0,address:0x1006,byteWidth:4,count:1}",
         "error 0xE11D: address must be naturally aligned",
         "error 0xE11D: address must be naturally aligned"},
        // Alignment comes before the count.
        {"{spaceId:0,address:0x1006,byteWidth:4,count:0}",
         "error 0xE11D: address must be naturally aligned",
         "error 0xE11D: address must be naturally aligned"},
        {"{spaceId:0,address:0x1008,byteWidth:4,count:0}", "error 0xE102: Count must be non-zero",
         "error 0xE102: Count should be non-zero"},
        {"{spaceId:0,address:0x1008,byteWidth:4}", "error 0xE11A: Missing mandatory argument.",
         "error 0xE11A: Missing mandatory argument."},
        // Only the start must lie in the space; the access must be of a bounded size.
        {"{spaceId:0,address:0x1000,byteWidth:0x1000,count:0x1001}",
         "error 0xE102: byteWidth times count exceeds what one request may access",
         "error 0xE102: byteWidth times count exceeds what one request may access"},
        {"{spaceId:0,address:0x1000,byteWidth:2,count:0x8000000000000001}",
         "error 0xE102: byteWidth times count exceeds what one request may access",
         "error 0xE102: byteWidth times count exceeds what one request may access"},
        {"{spaceId:0,address:0x1000,byteWidth:1,count:1,attrib:{bogus:true}}",
         "error 0xE11E: Unsupported attribute name.", "error 0xE11E: Unsupported attribute name."},
        // A non-negative number decodes as NumberU64.
        {"{spaceId:0,address:0x1000,byteWidth:1,count:1,attrib:{level:5}}",
         "error 0xE11F: Unsupported attribute value.",
         "error 0xE11F: Unsupported attribute value."},
        {"{spaceId:0,address:0x10fff,byteWidth:1,count:1,attrib:{level:-5,secure:true}}",
         "{\"data\":[0]}", "{}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host.call("memory_read", c.params).json(), c.read) << c.params;
        std::string w = c.params;
        w.insert(w.size() - 1, ",data:[0]");
        EXPECT_EQ(host.call("memory_write", w).json(), c.write) << c.params;
    }
    EXPECT_EQ(lastAttrib.size(), 2u);
    EXPECT_EQ(writes, 1);
}

TEST_F(MemoryBench, AnAccessRunningPastMaxAddrIsTheDelegatesToReportPerUnit) {
    bytes[0xfffc] = 0x11;
    bytes[0xffff] = 0x44;
    // The first unit is the space's last; the second lies past maxAddr.
    EXPECT_EQ(host.call("memory_read", "{spaceId:0,address:0x10ffc,byteWidth:4,count:2}").json(),
              "{\"data\":[1140850705],\"error\":[69632,57666]}");
    EXPECT_EQ(
        host.call("memory_write", "{spaceId:0,address:0x10ffe,byteWidth:1,count:3,data:[0x332211]}")
            .json(),
        "{\"error\":[69632,57666]}");
    EXPECT_EQ(bytes[0xfffe], 0x11);
    EXPECT_EQ(bytes[0xffff], 0x22);
    // Addresses that would wrap past the top of the address range are refused as a size.
    memory.getMemorySpace(0)->maxAddr = ~uint64_t(0);
    EXPECT_EQ(host.call("memory_read", "{spaceId:0,address:0xfffffffffffffff8,byteWidth:8,count:2}")
                  .json(),
              "error 0xE102: byteWidth times count exceeds what one request may access");
}

TEST_F(MemoryBench, EveryPowerOfTwoWidthIsAcceptedUpToTheRequestBound) {
    memory.getMemorySpace(0)->minAddr = 0;
    memory.getMemorySpace(0)->maxAddr = ~uint64_t(0);
    bytes.assign(OrviInstanceMemory::kMaxRequestBytes, 0);
    for (unsigned shift = 0; shift < 64; ++shift) {
        uint64_t width = uint64_t(1) << shift;
        std::string params =
            "{spaceId:0,address:0,byteWidth:" + std::to_string(width) + ",count:1}";
        std::string answer = host.call("memory_read", params).json();
        if (width <= OrviInstanceMemory::kMaxRequestBytes)
            EXPECT_EQ(answer.compare(0, 9, "{\"data\":["), 0) << width;
        else
            EXPECT_EQ(answer,
                      "error 0xE102: byteWidth times count exceeds what one request may access")
                << width;
    }
}

TEST_F(MemoryBench, WritePokesTheDataAndReadPeeksIt) {
    EXPECT_EQ(host.call("memory_write",
                        "{spaceId:0,address:0x1004,byteWidth:2,count:3,data:[0x333322221111]}")
                  .json(),
              "{}");
    // Words 0x2222111100000000 and 0x3333: the lowest address in the lowest bits.
    EXPECT_EQ(host.call("memory_read", "{spaceId:0,address:0x1000,byteWidth:4,count:3}").json(),
              "{\"data\":[2459547111209828352,13107]}");
    // The delegate's list of failed elements is passed on.
    EXPECT_EQ(host.call("memory_read", "{spaceId:0,address:0x2000,byteWidth:8,count:1}").json(),
              "{\"data\":[0],\"error\":[8192]}");
    EXPECT_EQ(
        host.call("memory_write", "{spaceId:0,address:0x3000,byteWidth:8,count:1,data:[1]}").json(),
        "{\"error\":[12288]}");
    EXPECT_EQ(host.stateChanges, 2);
}

TEST_F(MemoryBench, WriteDataMustMatchTheRequest) {
    for (const char* data : {"[]", "[1]", "[1,2,3]"})
        EXPECT_EQ(host.call("memory_write",
                            std::string("{spaceId:0,address:0x1000,byteWidth:4,count:3,data:") +
                                data + "}")
                      .json(),
                  "error 0xE102: data must hold (byteWidth * count + 7) / 8 words")
            << data;
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(host.stateChanges, 0);
    // A failing delegate still reports the state change.
    writeCode = E_error_memory_abort;
    EXPECT_EQ(host.call("memory_write", "{spaceId:0,address:0x1000,byteWidth:4,count:3,data:[1,2]}")
                  .json(),
              "error 0xE142: Failed to write memory");
    EXPECT_EQ(host.stateChanges, 1);
}

TEST_F(MemoryBench, SpacesAreListedWithTheirSetMembersOnly) {
    memory.setDefaultSidebandDelegate(MemorySidebandDelegate());
    OrviMemorySpace& plain = memory.addMemorySpace("plain");
    plain.readDelegate = MemoryReadDelegate();
    plain.writeDelegate = MemoryWriteDelegate();
    EXPECT_EQ(
        host.call("memory_getMemorySpaces").json(),
        "[{\"spaceId\":0,\"name\":\"ram\",\"minAddr\":4096,\"maxAddr\":69631,\"endianness\":"
        "\"little\","
        "\"attrib\":{\"level\":{\"type\":\"NumberS64\",\"defval\":-1},\"secure\":{\"type\":"
        "\"Boolean\","
        "\"descr\":\"secure access\",\"optional\":true}}},{\"spaceId\":1,\"name\":\"plain\"}]");
    // Defaults: no access, an empty sideband.
    EXPECT_EQ(host.call("memory_read", "{spaceId:1,address:0,byteWidth:1,count:1}").json(),
              "error 0xE13B: Failed to read memory");
    EXPECT_EQ(host.call("memory_getSidebandInfo", "{spaceId:1,address:0}").json(), "{}");
}

TEST_F(MemoryBench, SidebandInformation) {
    OrviMemorySpace& ram = *memory.getMemorySpace(0);
    ram.sidebandDelegate = MemorySidebandDelegate(
        nullptr, [](void*, const MemorySpaceInfo&, uint64_t address, const OrviValueMap&,
                    const std::vector<std::string>& request, OrviValueMap& out) {
            out["region"] = OrviValue::fromU64(address >> 12);
            out["asked"] = OrviValue::fromU64(request.size());
            return OrviErrorCode(E_ok);
        });
    EXPECT_EQ(
        host.call("memory_getSidebandInfo", "{spaceId:0,address:0x2345,request:['a','b']}").json(),
        "{\"asked\":2,\"region\":2}");
    EXPECT_EQ(host.call("memory_getSidebandInfo", "{spaceId:0,address:0}").json(),
              "error 0xE113: The address is out of range");
    EXPECT_EQ(host.call("memory_getSidebandInfo", "{spaceId:0,address:0x1000,attrib:{x:1}}").json(),
              "error 0xE11E: Invalid attribute.");
    EXPECT_EQ(
        host.call("memory_getSidebandInfo", "{spaceId:0,address:0x1000,attrib:{secure:1}}").json(),
        "error 0xE11F: Invalid attribute.");
    // Everything is read before anything is checked.
    EXPECT_EQ(host.call("memory_getSidebandInfo", "{spaceId:9}").json(),
              "error 0xE11A: Missing mandatory argument.");
}

TEST_F(MemoryBench, TranslationsMustBeDeclared) {
    memory.addMemorySpace("phys");
    MemoryAddressTranslation& t = memory.addAddressTranslation(0, 1, "virtual to physical");
    t.translateDelegate = MemoryTranslateDelegate(
        nullptr, [](void*, uint64_t, uint64_t address, uint64_t, std::vector<uint64_t>& out) {
            out.push_back(address + 0x80000000);
            return OrviErrorCode(E_ok);
        });
    EXPECT_EQ(host.call("memory_getUsefulAddressTranslations").json(),
              "[{\"inSpaceId\":0,\"outSpaceId\":1,\"description\":\"virtual to physical\"}]");
    EXPECT_EQ(
        host.call("memory_translateAddress", "{spaceId:0,outSpaceId:1,address:0x1000}").json(),
        "{\"address\":[2147487744]}");
    EXPECT_EQ(
        host.call("memory_translateAddress", "{spaceId:1,outSpaceId:0,address:0x1000}").json(),
        "error 0xE125: Unsupported translation.");
    EXPECT_EQ(
        host.call("memory_translateAddress", "{spaceId:0,outSpaceId:0,address:0x1000}").json(),
        "error 0xE125: Unsupported translation.");
    EXPECT_EQ(
        host.call("memory_translateAddress", "{spaceId:0,outSpaceId:2,address:0x1000}").json(),
        "error 0xE103: Unknown memory space id.");
    EXPECT_EQ(host.call("memory_translateAddress", "{spaceId:0,outSpaceId:1,address:0}").json(),
              "error 0xE113: address should be within [minAddr...maxAddr]");
    memory.addAddressTranslation(1, 0, "default");
    EXPECT_EQ(host.call("memory_translateAddress", "{spaceId:1,outSpaceId:0,address:0}").json(),
              "error 0xE13B: Failed to translate address");
}

}  // namespace
