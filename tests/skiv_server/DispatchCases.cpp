#include "tests/skiv_server/DispatchCases.h"

#include "remote/skiv/SKIVProfilingRecords.h"

namespace skivserver {

using namespace ksnapi;
using M = SKIVWireMarshaller;

// Bytes of fields written at a version.
Bytes enc(uint32_t version, const std::function<void(SKIVWireWriter&)>& fields) {
    SKIVWireLayout layout{version, SKIVWireMarshaller::stringLimitFor(version)};
    SKIVWireWriter counter(nullptr, 0, layout);
    fields(counter);
    Bytes out(counter.size());
    SKIVWireWriter w(out.data(), out.size(), layout);
    fields(w);
    return out;
}

Bytes fullAddress(uint32_t version, uint32_t space, uint64_t addr) {
    SKIVFullAddress_t a;
    a.location.spaceId = space;
    a.location.addr = addr;
    return enc(version, [&](SKIVWireWriter& w) { M::writeFullAddress(w, a); });
}

Bytes location(uint32_t version, uint32_t space, uint64_t addr) {
    SKIVLocation_t a;
    a.spaceId = space;
    a.addr = addr;
    return enc(version, [&](SKIVWireWriter& w) { M::writeLocation(w, a); });
}

std::vector<Case> dispatchCases() {
    std::vector<Case> c;
    auto add = [&](const char* name, uint32_t v, Pk request, std::vector<Pk> replies,
                   bool tooling = false, bool loopback = true) {
        std::vector<Bytes> r;
        for (Pk& p : replies) r.push_back(p.b);
        c.push_back({name, v, request.b, r, tooling, loopback, {}});
    };
    const SKIVRegGroup_t g0(0, "Core registers", 16, "Core", false);
    const SKIVRegGroup_t g1(1, "Core registers", 16, "Sys", false);

    // Interface calls.
    add("addref", k20, request(0), {replyOf(0).u16(5).u32(0)});
    add("release", k20, request(1).u16(3), {replyOf(1).u16(3).u32(5)});
    add("addcallback 2.0 takes 14", k20, request(4).zeros(14), {replyOf(4).u32(0)});
    add("addcallback 2.1 needs 16", k21, request(4).zeros(14), {replyOf(4).u32(3)});
    add("addcallback 2.1", k21, request(4).zeros(16), {replyOf(4).u32(0)});
    add("removecallback", k20, request(5), {replyOf(5).u32(0)});
    add("bypass to target", k20, request(6).u32(6).text("hello").u32(4),
        {replyOf(6).text("ok").u8(0).u32(0)});
    add("bypass contains AcceptsAppliInput later", k20,
        request(6).u32(20).text("x AcceptsAppliInput").u32(3), {replyOf(6).text("ok").u32(0)});
    add("bypass AcceptsAppliInput", k20, request(6).u32(18).text("AcceptsAppliInput").u32(3),
        {replyOf(6).zeros(3).u32(0)});
    add("bypass over the command buffer", k20, request(6).u32(100001).text("x").u32(0),
        {replyOf(6).u32(3)});
    add("bypass LoadApp from afar", k20, request(6).u32(10).text("LoadApp:x").u32(2),
        {replyOf(6).zeros(2).u32(11)}, false, false);
    add("bypass response past the frame cap", k20, request(6).u32(2).text("x").u32(0x1000000),
        {replyOf(6).u32(6)});

    // Target information and error text.
    add("geterror", k20, request(3).u32(8), {replyOf(3).u32(5).text("boom").u32(0)});
    add("geterror max 0", k20, request(3).u32(0), {replyOf(3).u32(0).u8(0).u32(0)});
    add("geterror failing: no text", k20, request(3).u32(8), {replyOf(3).u32(0).u8(0).u32(7)});
    c.back().setup = [](ServerBench& b) { b.target.errorStatus = SKIV_STATUS_TargetNotResponding; };
    add("disassembler presence", k20, request(129), {replyOf(129).u8(1).u32(0)});

    // Lists: status before the register groups.
    add("reg groups", k60, request(27).u32(0).u32(2),
        {replyOf(27).u32(2).u32(0).raw(enc(k60, [&](SKIVWireWriter& w) {
            M::writeRegGroup(w, g0);
            M::writeRegGroup(w, g1);
        }))});
    add("reg map over the frame cap", k60, request(28).u32(0).u32(0).u32(0xFFFFFFFF),
        {replyOf(28).u32(0).u32(6)});
    add("exec modes of an unsupporting target", k20, request(11).u32(0).u32(4),
        {replyOf(11).u32(0).u32(4)});
    add("getmode", k20, request(14), {replyOf(14).u32(1).u32(0)});

    // Memory.
    add("mem read 5.0: u32 side effects", k50,
        request(25).raw(fullAddress(k50, 0, 0x80)).u32(4).u32(2).u32(1),
        {replyOf(25).u32(4).u64(0xA7A6A5A4A3A2A1A0).u32(0)});
    add("mem read 6.0: byte side effects", k60,
        request(25).raw(fullAddress(k60, 0, 0x80)).u32(4).u32(2).u8(1),
        {replyOf(25).u32(4).u64(0xA7A6A5A4A3A2A1A0).u32(0)});
    add("mem read short of arguments", k60, request(25).raw(fullAddress(k60, 0, 0x80)).u32(4),
        {replyOf(25).u32(3)});
    add("mem read past the frame cap", k60,
        request(25).raw(fullAddress(k60, 0, 0)).u32(0x100000).u32(0x100).u8(0),
        {replyOf(25).u32(0).u32(6)});
    add("mem write", k60,
        request(24).raw(fullAddress(k60, 0, 0x10)).u32(2).u32(1).u8(0x5A).u8(0x5B).u8(0),
        {replyOf(24).u32(2).u32(0)});
    add("mem write data past the payload", k60,
        request(24).raw(fullAddress(k60, 0, 0x10)).u32(0xFFFFFFFF).u32(0xFFFFFFFF).u8(0),
        {replyOf(24).u32(3)});
    add("virtual to physical: no status", k60, request(117).raw(fullAddress(k60, 1, 2)),
        {replyOf(117).raw(fullAddress(k60, 0, 0))});
    add("virtual to physical short: no reply", k60, request(117).u32(1), {});
    add("get pc 2.0", k20, request(115), {replyOf(115).u32(0x1234)});
    add("get pc 6.0", k60, request(115), {replyOf(115).u64(0x1234)});
    add("get pc2", k60, request(116), {replyOf(116).u8(1).u64(0x1234)});

    // Registers.
    add("reg read", k60,
        request(31)
            .u32(1)
            .raw(enc(k60,
                     [](SKIVWireWriter& w) {
                         SKIVRegValue_t v;
                         v.regNumber = 6;
                         M::writeRegValue(w, v);
                     }))
            .u8(0),
        {replyOf(31)
             .u32(1)
             .raw(enc(k60,
                      [](SKIVWireWriter& w) {
                          SKIVRegValue_t v;
                          v.regNumber = 6;
                          v.bytes[0] = 7;
                          M::writeRegValue(w, v);
                      }))
             .u32(0)});
    add("reg write count past the payload", k60, request(30).u32(0x7FFFFFFF).u32(0),
        {replyOf(30).u32(0).u32(6)});

    // Caches.
    add("cache info 2.0: status only", k20, request(98).u32(1), {replyOf(98).u32(0)});
    add("cache info 2.1", k21, request(98).u32(1),
        {replyOf(98)
             .raw(enc(k21,
                      [](SKIVWireWriter& w) {
                          SKIVCacheInfo_t i;
                          i.cacheLineSize = 4;
                          i.associativity = 2;
                          M::writeCacheGeometry(w, i);
                      }))
             .u32(0)});
    add("cache read", k21, request(99).raw(location(k21, 1, 0x40)).u32(2).u32(0),
        {replyOf(99)
             .u32(2)
             .u32(0x10101010)
             .u32(0x11111111)
             .u8(0)
             .u8(1)
             .u8(1)
             .u8(1)
             .u8(0)
             .u8(1)
             .u32(0)});
    // More lines than a reply can carry: none, and status 6, before anything is allocated.
    add("cache read past the frame limit", k21,
        request(99).raw(location(k21, 1, 0x40)).u32(0xFFFFFFFF).u32(0),
        {replyOf(99).u32(0).u32(6)});
    // Without a line size there are no lines: the count 0 and the target's status.
    add("cache read without a line size", k21,
        request(99).raw(location(k21, 2, 0x40)).u32(2).u32(0), {replyOf(99).u32(0).u32(3)});
    add("cache write without a line size", k21,
        request(100).raw(location(k21, 2, 0x40)).u32(1).u32(0).u8(0).u8(0).u8(0).u32(0),
        {replyOf(100).u32(0).u32(3)});
    // Lines to write that the packet does not hold answer as any argument past the payload.
    add("cache write lines past the payload", k21,
        request(100).raw(location(k21, 1, 0x40)).u32(2).u8(0x10), {replyOf(100).u32(3)});

    // Parameters.
    add("parameter values 7.1: count only", k71, request(144).u32(2),
        {replyOf(144)
             .u32(2)
             .raw(enc(k71,
                      [](SKIVWireWriter& w) {
                          M::writeParameterValue(w, SKIVParameterValue_t(0, 0, 100));
                          M::writeParameterValue(w, SKIVParameterValue_t(0, 0, 100));
                      }))
             .u32(0)});
    add("parameter values 7.2: with ids", k72, request(144).u32(2).u32(5).u32(3).u32(6).u32(3),
        {replyOf(144)
             .u32(2)
             .raw(enc(k72,
                      [](SKIVWireWriter& w) {
                          M::writeParameterValue(w, SKIVParameterValue_t(5, 3, 105));
                          M::writeParameterValue(w, SKIVParameterValue_t(6, 3, 106));
                      }))
             .u32(0)});

    // Applications.
    add("load application from afar", k60, request(140).p("app.axf").u8(1).u8(0).p(""),
        {replyOf(140).u32(11)}, false, false);
    add("load application", k60, request(140).p("app.axf").u8(1).u8(0).p(""),
        {replyOf(140).u32(0)});

    // Unknown codes.
    add("code 38", k20, request(38), {replyOf(38).u32(2)});
    add("code 160", k20, request(160), {replyOf(160).u32(2)});
    add("code 250", k20, request(250).u32(1), {replyOf(250).u32(2)});
    add("header only", k20, Pk().u32(0), {});

    // Profiling.
    add("no profiling: trace", k60, request(37).u32(0).u32(4), {replyOf(37).u32(0).u32(4)});
    add("no profiling: instructions 6.0", k60, request(125), {replyOf(125).u32(4)});
    add("no profiling: instructions 7.0", k70, request(125), {replyOf(125).u32(0).u32(4)});
    add("no profiling: execution", k60, request(35).u32(0).u32(4),
        {replyOf(35).u32(0).u32(0).u32(4)});
    add("profiling: execution", k60, request(35).u32(0).u32(4),
        {replyOf(35).u32(0x11).u32(2).u64(0x100).u64(0x101).u32(0)}, true);
    add("profiling: instructions 6.0", k60, request(125), {replyOf(125).u32(42)}, true);
    add("profiling: instructions 7.0", k70, request(125), {replyOf(125).u32(42).u32(0)}, true);
    add("profiling: frequency 6.0 reads the count only", k60, request(127).u32(2),
        {replyOf(127).u32(2).u64(1000).u64(1000).u32(0)}, true);
    add("profiling: frequency 7.0 reads the ids", k70, request(127).u32(2).u32(3).u32(9),
        {replyOf(127).u32(2).u64(1003).u64(1009).u32(0)}, true);
    add("profiling: addr frequency", k60, request(123).u64(0x100).u32(2),
        {replyOf(123).u32(2).u64(5).u64(6).u32(0)}, true);
    add("profiling: resource 6.0", k60, request(146).p("r0").u32(2), {replyOf(146).u32(0)}, true);
    add("profiling: resource 5.0 has no value", k50, request(146).p("r0"), {replyOf(146).u32(0)},
        true);

    // Disassembler.
    add("no disassembler: type 7.0", k70, request(152), {replyOf(152).u32(0)});
    add("no disassembler: type 6.0", k60, request(152), {replyOf(152)});
    add("no disassembler: mode count", k60, request(153), {replyOf(153).u32(0xFFFFFFFF)});
    add("no disassembler: mode names", k60, request(154), {replyOf(154).u32(0)});
    add("no disassembler: current mode", k60, request(155), {replyOf(155).u32(0xFFFFFFFF)});
    add("no disassembler: source reference 7.0", k70, request(156).raw(location(k70, 0, 4)),
        {replyOf(156).raw(location(k70, 0, 0)).p("").u32(0).u32(3)});
    add("no disassembler: disassembly 7.0", k70,
        request(158).raw(location(k70, 0, 4)).u32(0).u32(3),
        {replyOf(158).u32(0).raw(location(k70, 0, 0)).u32(3)});
    add("no disassembler: instruction type 6.0", k60, request(159).raw(location(k60, 0, 4)),
        {replyOf(159)});
    add("disassembler: mode names", k60, request(154),
        {replyOf(154).u32(2).u32(0).p("A32").u32(1).p("T32")}, true);
    {
        Pk entries = replyOf(158).u32(3);
        for (int i = 0; i < 3; ++i) entries.raw(location(k70, 1, 0x100 + 2 * i)).p("bf00").p("nop");
        add("disassembler: 3 instructions 7.0", k70,
            request(158).raw(location(k70, 1, 0x100)).u32(0).u32(3),
            {Pk(entries).raw(location(k70, 1, 0x106)).u32(0)}, true);
        Pk old = replyOf(158).u32(3);
        for (int i = 0; i < 3; ++i) old.raw(location(k60, 1, 0x100 + 2 * i)).p("bf00").p("nop");
        add("disassembler: 3 instructions 6.0 without status", k60,
            request(158).raw(location(k60, 1, 0x100)).u32(0).u32(3),
            {old.raw(location(k60, 1, 0x106))}, true);
    }
    add("disassembler: address for source", k70, request(157).p("main.c").u32(12),
        {replyOf(157).raw(location(k70, 1, 0x100C)).u32(0)}, true);

    // Answered by the server.
    add("semihosting channels", k60, request(104).u32(0).u32(4), {replyOf(104).u32(0).u32(4)});
    add("semihosting input", k60, request(105).u32(0).u32(2).u32(1).u32(2), {replyOf(105).u32(4)});
    add("semihosting input past the payload", k60, request(105).u32(0).u32(9).u32(1),
        {replyOf(105).u32(3)});
    add("console channels", k60, request(106).u32(0).u32(4), {replyOf(106).u32(0).u32(4)});
    add("console input ready", k60, request(107).u32(0xFFFFFFFF), {replyOf(107).u32(0)});
    add("console input other", k60, request(107).u32(1), {replyOf(107).u32(4)});
    add("exec to", k60, request(108).u64(1).u64(2), {replyOf(108).u32(4)});
    add("set application", k60, request(111).u32(6).text("a.axf"), {replyOf(111).u32(0)});
    add("set application parameters", k60, request(112).u32(3).text("-v"), {replyOf(112).u32(4)});
    add("shutdown: no reply", k60, request(161).u32(1), {});
    add("simulation release: no reply", k60, request(165).u64(1).u8(0), {});
    add("target infos without a simulation", k60, request(164).u64(1).u32(0).u32(1),
        {replyOf(164).u32(1).u32(0)});
    add("factory parameters of no factory", k60, request(170).u64(1).u32(0).u32(1),
        {replyOf(170).u32(1).u32(0)});
    return c;
}

}  // namespace skivserver
