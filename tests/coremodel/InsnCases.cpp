/*
 * Runs short assembly cases on a modelled Thumb core and compares registers, flags, memory and the
 * final fault with the expected text. The cases are joined into one source and assembled once,
 * each in a slot of fixed size, and every case then runs from its own slot with a new memory and a
 * new core. One parser reads both state texts into items, which are applied to the core before the
 * run or checked against it afterwards. A run has to end in a fault: the closing breakpoint,
 * unless the after-state names another.
 */
#include "tests/coremodel/InsnCases.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "tests/coremodel/FlatBench.h"

namespace coremodeltest {

namespace {

constexpr uint32_t kCodeBase = 0x40000;
// Code, closing breakpoint and literal pool of a case share this many bytes. The next .org cannot
// move backwards, so a longer case followed by another breaks the assembly of them all.
constexpr uint32_t kSlot = 1024;
constexpr uint32_t kStack = 0x30000;
constexpr uint32_t kEndMark = 0x42;

// One parsed state item. Flag values are right-aligned (nzcv=0110 gives 6), and a Fault keeps its
// name only in text.
struct Item {
    enum Kind { Reg, Flags, Q, Ge, Mem, Fault } kind;
    unsigned index = 0;
    uint32_t address = 0;
    uint32_t value = 0;
    std::string text;
};

// "@8" in case 2 gives 0x40808, as its slot starts at 0x40800; "-1" gives 0xFFFFFFFF.
uint32_t parseValue(const std::string& s, uint32_t base) {
    if (!s.empty() && s[0] == '@') return base + uint32_t(std::strtoul(s.c_str() + 1, nullptr, 0));
    if (!s.empty() && s[0] == '-')
        return uint32_t(-int64_t(std::strtoull(s.c_str() + 1, nullptr, 0)));
    return uint32_t(std::strtoull(s.c_str(), nullptr, 0));
}

// A malformed item is reported as a test failure and dropped; the items after it are still parsed.
std::vector<Item> parseState(const char* text, uint32_t base) {
    std::vector<Item> items;
    std::istringstream in(text);
    std::string tok;
    while (in >> tok) {
        auto eq = tok.find('=');
        if (eq == std::string::npos) {
            ADD_FAILURE() << "bad state item " << tok;
            continue;
        }
        std::string key = tok.substr(0, eq), val = tok.substr(eq + 1);
        Item it{Item::Reg, 0, 0, 0, {}};
        it.text = tok;
        if (key == "sp") {
            it.index = 13;
        } else if (key == "lr") {
            it.index = 14;
        } else if (key[0] == 'r') {
            it.index = unsigned(std::atoi(key.c_str() + 1));
        } else if (key == "nzcv") {
            it.kind = Item::Flags;
            // Base 2 with N first. The continue below skips parseValue, which would read the
            // leading zero as octal.
            it.value = uint32_t(std::strtoul(val.c_str(), nullptr, 2));
            items.push_back(it);
            continue;
        } else if (key == "q") {
            it.kind = Item::Q;
        } else if (key == "ge") {
            it.kind = Item::Ge;
            it.value = uint32_t(std::strtoul(val.c_str(), nullptr, 2));
            items.push_back(it);
            continue;
        } else if (key[0] == '[') {
            it.kind = Item::Mem;
            // strtoul stops at the closing bracket; the address is absolute, not relative to the
            // case.
            it.address = uint32_t(std::strtoul(key.c_str() + 1, nullptr, 0));
        } else if (key == "fault") {
            it.kind = Item::Fault;
            items.push_back(it);
            continue;
        } else {
            ADD_FAILURE() << "bad state item " << tok;
            continue;
        }
        it.value = parseValue(val, base);
        items.push_back(it);
    }
    return items;
}

coremodel::FaultKind faultNamed(const std::string& name) {
    using coremodel::FaultKind;
    if (name == "undef") return FaultKind::UndefinedInstruction;
    if (name == "invstate") return FaultKind::InvalidState;
    if (name == "unaligned") return FaultKind::Unaligned;
    if (name == "svc") return FaultKind::SupervisorCall;
    if (name == "bus") return FaultKind::DataBusError;
    if (name == "nocp") return FaultKind::NoCoprocessor;
    if (name == "div0") return FaultKind::DivideByZero;
    ADD_FAILURE() << "unknown fault " << name;
    return FaultKind::None;
}

std::string source(const std::vector<InsnCase>& cases) {
    std::string s = ".syntax unified\n.thumb\n.text\n";
    for (size_t i = 0; i < cases.size(); ++i) {
        s += ".org " + std::to_string(i * kSlot) + "\n";
        std::string code = cases[i].code;
        std::string num = std::to_string(i);
        // Labels need the number because all cases share one source. The loop ends since the
        // inserted digits contain no '%'.
        for (size_t p; (p = code.find('%')) != std::string::npos;) code.replace(p, 1, num);
        for (char& c : code)
            if (c == ';') c = '\n';
        // .ltorg places the constants of "ldr rX, =value" behind the breakpoint, inside the slot
        // and out of the path of execution.
        s += code + "\nbkpt #" + std::to_string(kEndMark) + "\n.ltorg\n";
    }
    return s;
}

}  // namespace

void runInsnCases(const std::vector<InsnCase>& cases) {
    if (!haveToolchain()) GTEST_SKIP() << "no arm-none-eabi toolchain";
    std::string error;
    std::vector<uint8_t> code = assemble(source(cases), error);
    ASSERT_FALSE(code.empty()) << error;
    for (size_t i = 0; i < cases.size(); ++i) {
        const InsnCase& k = cases[i];
        SCOPED_TRACE(std::string("case ") + std::to_string(i) + ": " + k.code + " | " + k.before);
        const uint32_t base = kCodeBase + uint32_t(i) * kSlot;
        FlatMemory memory;
        std::memcpy(memory.ram.data() + kCodeBase, code.data(), code.size());
        coremodel::ThumbCore core(memory);
        // Defaults come first, so that a before-state item such as "sp=" can replace them.
        core.setReg(13, kStack);
        core.setReg(15, base);
        // nzcv, q and ge share one register, so they are gathered here and written once after the
        // loop.
        uint32_t flagsIn = 0;
        for (const Item& it : parseState(k.before, base)) {
            switch (it.kind) {
                case Item::Reg:
                    core.setReg(it.index, it.value);
                    break;
                case Item::Flags:
                    flagsIn |= it.value << 28;
                    break;
                case Item::Q:
                    flagsIn |= (it.value & 1) << 27;
                    break;
                case Item::Ge:
                    flagsIn |= (it.value & 15) << 16;
                    break;
                case Item::Mem:
                    memory.setWord(it.address, it.value);
                    break;
                default:
                    ADD_FAILURE() << "not a before-state item: " << it.text;
            }
        }
        // Bit 24 is the Thumb state bit, without which an M-profile processor cannot execute
        // instructions.
        core.setXpsr(flagsIn | (1u << 24));
        auto status = core.run(10000);
        // A failed ASSERT leaves the function, so later cases are not run; the EXPECT checks below
        // let them go on.
        ASSERT_EQ(status, coremodel::RunStatus::Fault) << "the case did not end";
        auto after = parseState(k.after, base);
        coremodel::FaultKind expectedFault = coremodel::FaultKind::Breakpoint;
        // Skips the six characters of "fault=".
        for (const Item& it : after)
            if (it.kind == Item::Fault) expectedFault = faultNamed(it.text.substr(6));
        EXPECT_EQ(int(core.faultKind()), int(expectedFault)) << core.faultText();
        // A bkpt within the case gives the same fault kind, so the halfword at the stop must be
        // the closing one, 0xBE42.
        if (expectedFault == coremodel::FaultKind::Breakpoint) {
            uint16_t hw = 0;
            std::memcpy(&hw, memory.ram.data() + core.faultPC(), 2);
            EXPECT_EQ(hw, 0xBE00 | kEndMark) << "stopped early: " << core.faultText();
        }
        // Only what the after-state names is compared; other changes to registers or memory pass
        // unnoticed.
        for (const Item& it : after) {
            switch (it.kind) {
                case Item::Reg:
                    EXPECT_EQ(core.reg(it.index), it.value) << it.text;
                    break;
                case Item::Flags:
                    EXPECT_EQ(core.xpsr() >> 28, it.value) << it.text;
                    break;
                case Item::Q:
                    EXPECT_EQ(core.xpsr() >> 27 & 1, it.value) << it.text;
                    break;
                case Item::Ge:
                    EXPECT_EQ(core.xpsr() >> 16 & 15, it.value) << it.text;
                    break;
                case Item::Mem:
                    EXPECT_EQ(memory.word(it.address), it.value) << it.text;
                    break;
                default:
                    break;
            }
        }
    }
}

}  // namespace coremodeltest
