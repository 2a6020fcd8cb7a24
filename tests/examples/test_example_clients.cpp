// The example debuggers (examples/skiv_client.py, examples/orvi_client.py) as users call them,
// against the built program's real servers, its telnet terminal and fake ports on loopback: a
// wrong invocation ends in one line that names the problem and a non-zero exit status, never in
// a traceback or a long wait; what the commands read is the board's own state.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <regex>

#include "tests/board_firmware/BoardRun.h"
#include "tests/board_firmware/LiveBoard.h"
#include "tests/examples/ReadmeSupport.h"

namespace {

using readmetest::hex;
using readmetest::testImage;

// A listening socket on loopback that takes connections and never says anything.
class SilentPort {
  public:
    SilentPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            ADD_FAILURE() << "no loopback socket";
        port = ntohs(a.sin_port);
    }
    ~SilentPort() { ::close(fd_); }
    int port = 0;

  private:
    int fd_ = -1;
};

// A loopback port that nothing listens on: one the system just handed out, closed again.
int closedPort() {
    SilentPort taken;
    return taken.port;
}

// The board held by its debug servers (-S and -I): nothing runs until a debugger says so.
struct HeldBoard {
    explicit HeldBoard(const std::string& image)
        : board({"-S", "-I", "-p", "-a", "cpu0=" + image}) {
        skiv = board.numberAfter("SKIV server started listening to port ");
        orvi = board.numberAfter("Orvi server started listening to port ");
        telnet = boardfw::announcedPort(board.program);
    }
    boardfw::LiveBoard board;
    int skiv = 0, orvi = 0, telnet = 0;
};

qntest::ProgramResult client(const std::string& script, const std::vector<std::string>& args,
                             int seconds = 60) {
    std::vector<std::string> all{qntest::sourceDir() + "/examples/" + script};
    all.insert(all.end(), args.begin(), args.end());
    return qntest::runProgram(qntest::python3(), all, {}, {}, seconds);
}

qntest::ProgramResult skiv(int port, const std::vector<std::string>& command) {
    std::vector<std::string> args{std::to_string(port)};
    args.insert(args.end(), command.begin(), command.end());
    return client("skiv_client.py", args);
}

TEST(ExampleClients, AWrongInvocationEndsInOneLineNamingTheProblem) {
    const std::string elf = boardfw::example("hello");
    HeldBoard held(elf);
    ASSERT_GT(held.skiv, 0) << held.board.program.out << held.board.program.err;
    ASSERT_GT(held.orvi, 0) << held.board.program.out;
    ASSERT_GT(held.telnet, 0) << held.board.program.out;
    SilentPort silent;
    const int closed = closedPort();

    // {script, arguments, what the line says}; "$S" the SKIV port, "$O" the Orvi port, "$T"
    // the telnet terminal's, "$Q" a silent port, "$C" a closed one, "$E" the image.
    struct Case {
        const char* script;
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {"skiv_client.py", {}, "usage: "},
        {"skiv_client.py", {"$S"}, "usage: "},
        {"skiv_client.py", {"seven", "targets"}, "PORT must be a number, not 'seven'"},
        {"skiv_client.py", {"99999", "targets"}, "PORT must be at most 65535"},
        {"skiv_client.py", {"$S", "tragets"}, "unknown command tragets; did you mean targets?"},
        {"skiv_client.py", {"$S", "targets", "cpu0"}, "targets takes no arguments"},
        {"skiv_client.py", {"$S", "regs"}, "regs needs a target"},
        {"skiv_client.py", {"$S", "regs", "nosuch"}, "no target nosuch; the targets include "},
        {"skiv_client.py", {"$S", "regs", "CPU0"}, "no target CPU0; did you mean cpu0"},
        {"skiv_client.py", {"$S", "regs", "cpu0", "nosuch"}, "cpu0 has no register nosuch"},
        {"skiv_client.py",
         {"$S", "regs", "kdr_tqb2.UART0", "Ctrl"},
         "kdr_tqb2.UART0 has no register Ctrl; did you mean NUBRA_UART_Ctrl?"},
        {"skiv_client.py", {"$S", "step", "cpu0", "0"}, "a step count must be 1 or more, not 0"},
        {"skiv_client.py", {"$S", "step", "cpu0", "-1"}, "a step count must be 1 or more, not -1"},
        {"skiv_client.py", {"$S", "step", "cpu0", "x"}, "a step count must be a number, not 'x'"},
        {"skiv_client.py", {"$S", "step", "cpu0", "1", "2"}, "step takes at most 1 argument"},
        {"skiv_client.py", {"$S", "break", "cpu0"}, "break misses ADDRESS|SYMBOL"},
        {"skiv_client.py",
         {"$S", "break", "cpu0", "main"},
         "main is no address: a symbol needs the ELF file it is in"},
        {"skiv_client.py", {"$S", "break", "cpu0", "nosuch", "$E"}, "no symbol nosuch in "},
        {"skiv_client.py",
         {"$S", "break", "cpu0", "main", "day2.elf"},
         "cannot read the ELF file day2.elf"},
        {"skiv_client.py", {"$S", "break", "cpu0", "main", "/etc/hostname"}, "no 32-bit"},
        {"skiv_client.py", {"$S", "mem", "cpu0", "t0", "day2.elf"}, "no file day2.elf"},
        {"skiv_client.py", {"$S", "mem", "cpu0", "0x0", "-1"}, "BYTES must be 1 or more"},
        {"skiv_client.py", {"$S", "mem", "cpu0", "t0"}, "t0 is no register of cpu0"},
        {"skiv_client.py", {"$S", "set", "cpu0", "r0"}, "set misses VALUE"},
        {"skiv_client.py", {"$S", "set", "cpu0", "r0", "-1"}, "VALUE must be 0 or more"},
        {"skiv_client.py", {"$S", "delete", "cpu0", "first"}, "NUMBER must be a number"},
        {"skiv_client.py", {"$S", "faults", "kdr_tqb2.UART0"}, "kdr_tqb2.UART0 is no processor"},
        {"skiv_client.py", {"$T", "targets"}, "port $T is not a component-debug server"},
        {"skiv_client.py", {"$O", "regs", "cpu0"}, "port $O is not a component-debug server"},
        {"skiv_client.py", {"$Q", "targets"}, "port $Q is not a component-debug server"},
        {"skiv_client.py", {"$C", "targets"}, "nothing listens on port $C"},
        {"orvi_client.py", {}, "usage: "},
        {"orvi_client.py", {"seven"}, "PORT must be a number, not 'seven'"},
        {"orvi_client.py", {"$O", "a", "b"}, "usage: "},
        {"orvi_client.py", {"$S"}, "port $S is not an Orvi server"},
        {"orvi_client.py", {"$T"}, "port $T is not an Orvi server"},
        {"orvi_client.py", {"$Q"}, "port $Q is not an Orvi server"},
        {"orvi_client.py", {"$C"}, "nothing listens on port $C"},
        {"orvi_client.py", {"$O", "cpu0"}, "no instance cpu0; did you mean "},
    };
    const std::vector<std::pair<std::string, std::string>> values{
        {"$S", std::to_string(held.skiv)},   {"$O", std::to_string(held.orvi)},
        {"$T", std::to_string(held.telnet)}, {"$Q", std::to_string(silent.port)},
        {"$C", std::to_string(closed)},      {"$E", elf}};
    auto filled = [&](std::string text) {
        for (const auto& [name, value] : values)
            for (size_t at; (at = text.find(name)) != std::string::npos;)
                text.replace(at, name.size(), value);
        return text;
    };
    for (const Case& c : cases) {
        std::vector<std::string> args;
        std::string shown = c.script;
        for (const std::string& a : c.args) {
            args.push_back(filled(a));
            shown += " " + args.back();
        }
        SCOPED_TRACE(shown);
        // A port that is not the server's is named within seconds, not at a long time-out.
        const qntest::ProgramResult r = client(c.script, args, 15);
        EXPECT_NE(r.exitStatus, 0) << r.out << r.err;
        EXPECT_LT(r.exitStatus, 128) << "killed: " << r.out << r.err;
        EXPECT_EQ(r.err.find("Traceback"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Traceback"), std::string::npos) << r.out;
        EXPECT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_NE(r.err.find(filled(c.says)), std::string::npos) << r.err;
    }

    // None of them ran the simulation: it is still where the image starts.
    const qntest::ProgramResult pc = skiv(held.skiv, {"regs", "cpu0", "pc"});
    const uint32_t entry = boardfw::elfSymbol(elf, "_start");
    EXPECT_EQ(pc.out, "PC    " + hex(entry) + "\n") << pc.err;
}

// A function pointer's value (its Thumb bit set) is the instruction at the even address; the
// full instance name -b takes names the same target; a peripheral's registers are listed and
// read by name; mem takes a symbol with its ELF file and no count.
TEST(ExampleClients, TheCommandsReadWhatTheBoardHolds) {
    const std::string elf = boardfw::example("hello");
    const uint32_t handler = boardfw::elfSymbol(elf, "board_on_systick");
    const uint32_t ticks = boardfw::elfSymbol(elf, "ticks");
    ASSERT_NE(handler, 0u);
    HeldBoard held(elf);
    ASSERT_GT(held.skiv, 0) << held.board.program.out << held.board.program.err;

    struct Step {
        std::vector<std::string> command;
        std::string out;  // a regular expression of all its output
    };
    const Step steps[] = {
        {{"break", "cpu0", hex(handler | 1)},
         "breakpoint 1 at " + hex(handler) + " on cpu0 \\(" + hex(handler | 1) +
             " without its Thumb bit\\)\n"},
        {{"breaks", "cpu0"}, "breakpoint 1 at " + hex(handler) + "\n"},
        {{"run", "cpu0"}, "cpu0 stopped at breakpoint 1, PC " + hex(handler) + "\n"},
        {{"regs", "KDR_TQB2_QXEv8M_QKT.cpu0", "pc"}, "PC    " + hex(handler) + "\n"},
        // The example has printed its greeting: the last byte UART0 sent is its newline, as
        // the processor reads it from the UART's data register too.
        {{"regs", "kdr_tqb2.UART0"},
         "NUBRA_UART_Data +0x0000000a\nNUBRA_UART_State +0x[0-9a-f]{8}\n"
         "NUBRA_UART_Ctrl +0x[0-9a-f]{8}\nNUBRA_UART_Int +0x[0-9a-f]{8}\n"
         "NUBRA_UART_BaudDiv +0x[0-9a-f]{8}\n(.*\n)*"},
        {{"regs", "kdr_tqb2.UART0", "nubra_uart_data"}, "NUBRA_UART_Data 0x0000000a\n"},
        {{"mem", "cpu0", "0x50004000", "4"}, "0x50004000: 0a 00 00 00\n"},
        // The first tick's handler has not counted yet.
        {{"mem", "cpu0", "ticks", elf}, hex(ticks) + ": 00 00 00 00( [0-9a-f]{2}){12}\n"},
        {{"faults", "cpu0"},
         "CFSR  0x00000000\nHFSR  0x00000000\nMMFAR 0x00000000  not valid\n"
         "BFAR  0x00000000  not valid\nSFSR  0x00000000\nSFAR  0x00000000  not valid\n"},
    };
    for (const Step& s : steps) {
        const qntest::ProgramResult r = skiv(held.skiv, s.command);
        SCOPED_TRACE(s.command[0]);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_TRUE(std::regex_match(r.out, std::regex(s.out))) << r.out << "\nwanted " << s.out;
    }
}

// A store to nothing, stopped in the default exception handler: the fault registers say a
// precise bus fault at that address, escalated to a hard fault; by name, and decoded.
TEST(ExampleClients, TheFaultRegistersOfAHardFaultAreReadByNameAndDecoded) {
    for (const char* name : {"bad_store", "bad_store_os"}) {
        SCOPED_TRACE(name);
        const std::string elf = testImage(name);
        HeldBoard held(elf);
        ASSERT_GT(held.skiv, 0) << held.board.program.out << held.board.program.err;
        const struct {
            std::vector<std::string> command;
            std::string out;
        } steps[] = {
            {{"break", "cpu0", "board_on_exception", elf},
             "breakpoint 1 at 0x[0-9a-f]{8} on cpu0\n"},
            {{"run", "cpu0"}, "cpu0 stopped at breakpoint 1, PC 0x[0-9a-f]{8}\n"},
            {{"regs", "cpu0", "CFSR", "hfsr", "BFAR"},
             "CFSR  0x00008200  HFSR  0x40000000  BFAR  0x90000000\n"},
            {{"faults", "cpu0"},
             "CFSR  0x00008200  PRECISERR BFARVALID\nHFSR  0x40000000  FORCED\n"
             "MMFAR 0x[0-9a-f]{8}  not valid\nBFAR  0x90000000  valid\nSFSR  0x00000000\n"
             "SFAR  0x[0-9a-f]{8}  not valid\n"},
        };
        for (const auto& s : steps) {
            const qntest::ProgramResult r = skiv(held.skiv, s.command);
            SCOPED_TRACE(s.command[0]);
            EXPECT_EQ(r.exitStatus, 0) << r.err;
            EXPECT_TRUE(std::regex_match(r.out, std::regex(s.out))) << r.out;
        }
    }
}

}  // namespace
