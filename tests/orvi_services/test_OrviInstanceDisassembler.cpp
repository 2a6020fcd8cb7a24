// The disassembly add-on: modes, the memory it reads through its own instance and what the
// model's delegates get and give.
#include <gtest/gtest.h>

#include "debug/orvi/services/OrviInstanceDisassembler.h"
#include "tests/orvi_services/ServiceTestHost.h"

using namespace orvi::r0master;
using orvi::r0master::test::SentMessage;
using orvi::r0master::test::storeTestResponse;
using orvi::r0master::test::TestServiceHost;

namespace {

class DisassemblerBench : public ::testing::Test {
  protected:
    void SetUp() override {
        dis.addDisassemblyMode("arm", "A32");
        dis.addDisassemblyMode("thumb", "T32");
        dis.setGetCurrentModeDelegate(
            DisassemblyCurrentModeDelegate::bind<DisassemblerBench, &DisassemblerBench::current>(
                this));
        dis.setGetDisassemblyDelegate(
            DisassemblyDelegate::bind<DisassemblerBench, &DisassemblerBench::disassemble>(this));
        dis.setDisassembleOpcodeDelegate(
            DisassembleOpcodeDelegate::bind<DisassemblerBench, &DisassemblerBench::opcode>(this));
        host.respond = [this](const SentMessage& m, OrviRequest& r) {
            reads.push_back(m.params());
            storeTestResponse(r, memoryCode, "memory says no", "{data:[0x11223344,5],error:[]}");
        };
    }
    OrviErrorCode current(std::string& mode) {
        mode = "thumb";
        return E_ok;
    }
    OrviErrorCode disassemble(uint64_t address, const std::string& mode,
                              const MemoryReadResult& bytes, uint64_t count, uint64_t maxAddr,
                              std::vector<DisassemblyLine>& lines) {
        seenMode = mode;
        seenWords = bytes.data.size();
        seenMax = maxAddr;
        lines.push_back({address, "3344", "movs r3, #0x44"});
        lines.push_back({address + count, "", ""});
        return E_ok;
    }
    OrviErrorCode opcode(const std::vector<uint64_t>& words, uint64_t address,
                         const std::string& mode, const OrviValueMap& context,
                         DisassemblyLine& line) {
        line = {address, std::to_string(words.at(0)),
                mode + (context.count("itstate") ? " it" : "")};
        return E_ok;
    }

    TestServiceHost host;
    OrviInstanceDisassembler dis{&host};
    std::vector<std::string> reads;
    OrviErrorCode memoryCode = E_ok;
    std::string seenMode;
    size_t seenWords = 0;
    uint64_t seenMax = 0;
};

TEST_F(DisassemblerBench, ModesAndTheirChecks) {
    EXPECT_EQ(host.order, (std::vector<std::string>{
                              "disassembler_getModes", "disassembler_getCurrentMode",
                              "disassembler_getDisassembly", "disassembler_disassembleOpcode"}));
    EXPECT_EQ(host.call("disassembler_getModes").json(),
              "[{\"name\":\"arm\",\"descr\":\"A32\"},{\"name\":\"thumb\",\"descr\":\"T32\"}]");
    EXPECT_EQ(host.call("disassembler_getCurrentMode").json(), "\"thumb\"");
    struct Case {
        const char* params;
        const char* answer;
    } cases[] = {
        {"{spaceId:0,address:0x100,count:0,mode:'bogus'}", "error 0xE102: Count must be non-zero"},
        {"{spaceId:0,address:0x100,count:4,mode:'current'}", "error 0xE107: mode is not supported"},
        {"{spaceId:0,address:0x100,count:4,mode:'Current'}",
         "[{\"addr\":256,\"opcode\":\"3344\",\"disass\":\"movs r3, #0x44\"},"
         "{\"addr\":260,\"opcode\":\"\",\"disass\":\"\"}]"},
        {"{spaceId:0,address:0x100,count:4}", "error 0xE11A: Missing mandatory argument."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host.call("disassembler_getDisassembly", c.params).json(), c.answer) << c.params;
    EXPECT_EQ(seenMode, "thumb");
    // count bytes are read, and no more than them reach the model.
    EXPECT_EQ(reads, (std::vector<std::string>{"{\"instId\":5,\"spaceId\":0,\"address\":256,"
                                               "\"byteWidth\":1,\"count\":4}"}));
    EXPECT_EQ(seenWords, 1u);
    EXPECT_EQ(seenMax, ~uint64_t(0));
}

TEST_F(DisassemblerBench, MemoryErrorsAndOpcodes) {
    memoryCode = E_function_not_supported_by_instance;
    EXPECT_EQ(host.call("disassembler_getDisassembly", "{spaceId:0,address:0,count:4,mode:'arm'}")
                  .error(),
              "error 0xE110: memory says no");
    EXPECT_TRUE(seenMode.empty());
    EXPECT_EQ(host.call("disassembler_disassembleOpcode",
                        "{address:8,opcode:[0x4770],context:{itstate:1},mode:'arm'}")
                  .json(),
              "{\"addr\":8,\"opcode\":\"18288\",\"disass\":\"arm it\"}");
    EXPECT_EQ(
        host.call("disassembler_disassembleOpcode", "{address:8,opcode:[1],mode:'x86'}").error(),
        "error 0xE107: mode is not supported");
}

TEST(DisassemblerDefaults, WithoutDelegates) {
    TestServiceHost host;
    OrviInstanceDisassembler dis(&host);
    host.respond = [](const SentMessage&, OrviRequest& r) {
        storeTestResponse(r, E_ok, "", "{data:[]}");
    };
    EXPECT_EQ(host.call("disassembler_getModes").json(), "[]");
    EXPECT_EQ(host.call("disassembler_getCurrentMode").error(),
              "error 0xE13B: Failed to get the current disassembly mode");
    EXPECT_EQ(
        host.call("disassembler_getDisassembly", "{spaceId:0,address:0,count:4,mode:'Current'}")
            .error(),
        "error 0xE13B: Failed to get the disassembly");
    EXPECT_EQ(host.call("disassembler_disassembleOpcode", "{address:0,opcode:[1],mode:'Current'}")
                  .error(),
              "error 0xE13B: Failed to get the current opcode disassembly");
}

}  // namespace
