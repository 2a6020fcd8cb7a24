// The bus slave as a component: ports, parameters and factory, identity and trace sources,
// discovery, folding of addresses by the size, resets, the placement setting and what page storage
// costs the host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "framework/tq/param/Params.h"
#include "tests/pv_slave/SlaveBench.h"

namespace test_bus_slave_component {

using pv::Tx_Result;
using namespace pvslave;

// Built without a context, the slave still has all its ports. Each is looked up by name, and the
// same slave then shows that construction alone yields neither a debug interface nor a page.
TEST(BusSlaveComponent, PortsAndConfigurationDefaults) {
    pv::BusSlave s("top.ram", nullptr, 0x1000, 3);
    struct Case {
        const char* name;
        const char* protocol;
    };
    for (const Case& c : {Case{"pvbus_s", "ZYL::pv.PVBus"}, Case{"device", "ZYL::pv.PVDevice"},
                          Case{"control", ""}, Case{"reset", "ZYL::tq.Signal"}}) {
        tq::Port* p = s.findPort(c.name);
        ASSERT_NE(p, nullptr) << c.name;
        // An empty protocol in the table means the ID is not compared. That is the case for
        // "control", which is checked by identity instead: the lookup must give the very object
        // that control() returns.
        if (*c.protocol) {
            EXPECT_EQ(p->getProtocolID(), c.protocol);
        }
    }
    EXPECT_EQ(s.findPort("control"), &s.control());
    const pv::slave_config_t fresh;
    EXPECT_EQ(fresh.supported_operations, 0x00C5F83Fu);
    EXPECT_FALSE(fresh.extended_kind_support || fresh.far_atomic_support ||
                 fresh.dataless_forwarding || fresh.exclusive_support || fresh.tracked_memory);
    // Each setter may raise its own flag only, so the two flags whose setters are not called must
    // still be false afterwards.
    pv::slave_config_t set;
    set.setExtendedKindSupport();
    set.setDatalessForwarding();
    set.setExclusiveSupport();
    EXPECT_TRUE(set.extended_kind_support && set.dataless_forwarding && set.exclusive_support);
    EXPECT_FALSE(set.far_atomic_support || set.tracked_memory);
    EXPECT_EQ(s.config().supported_operations, 0x00C5F83Fu);
    // No context: no debug interface.
    EXPECT_EQ(s.debugInterface(), nullptr);
    // Pages are made on demand. Later tests count them to see which addresses were reached, which
    // works only if construction makes none.
    EXPECT_EQ(s.pages().size(), 0u);
}

// Runs parameter strings through the factory and compares the size and the width code, which is
// the base-2 logarithm of the width in bytes: "16" gives 4 and "1" gives 0. Numbers follow the C
// prefixes, so "010" is octal and gives size 8, while "0x10000" is hexadecimal. With no parameters
// the size is 0 and the code 3, a width of 8 bytes. 3, 32 and 0 are refused.
TEST(BusSlaveComponent, FactoryReadsSizeAndWidthAndRefusesABadWidth) {
    pv::BusSlaveFactory* f = pv::BusSlave_GetFactory();
    EXPECT_EQ(f->getTargetInfoCount(), 0u);
    struct Case {
        const char* size;
        const char* width;
        uint64_t expectSize;
        int32_t expectCode;  // -1: refused
    };
    for (const Case& c :
         {Case{nullptr, nullptr, 0, 3}, Case{"0x10000", "16", 0x10000, 4},
          Case{"4096", "1", 4096, 0}, Case{"010", "2", 8, 1}, Case{"0", "0x4", 0, 2},
          Case{"1", "3", 0, -1}, Case{"1", "32", 0, -1}, Case{"1", "0", 0, -1}}) {
        tq::Params p;
        // A null entry leaves the key out of the map altogether, so the first case exercises the
        // defaults and not the parsing of an empty string.
        if (c.size) p["size"] = c.size;
        if (c.width) p["max_access_width"] = c.width;
        testing::internal::CaptureStderr();
        std::unique_ptr<tq::ComponentBase> made(f->instantiate("top.m", nullptr, p));
        const std::string err = testing::internal::GetCapturedStderr();
        // A refused width gives a null component. The cast of a null pointer is null again, so it
        // can stand before the branch that tells the two outcomes apart.
        auto* s = dynamic_cast<pv::BusSlave*>(made.get());
        if (c.expectCode < 0) {
            EXPECT_EQ(made, nullptr) << c.width;
            // A refusal has to name the offending parameter on the error stream, since the caller
            // gets nothing but a null pointer.
            EXPECT_NE(err.find("max_access_width"), std::string::npos);
            continue;
        }
        ASSERT_NE(s, nullptr) << c.width;
        EXPECT_EQ(s->size(), c.expectSize);
        EXPECT_EQ(s->maxLog2Width(), c.expectCode);
    }
    f->release();
    // create() takes the width code directly, not the width in bytes. 5 would stand for 32 bytes
    // and is refused just as the factory refuses "32"; a negative code is refused too.
    EXPECT_EQ(pv::BusSlave::create("x", nullptr, 0, 5), nullptr);
    EXPECT_EQ(pv::BusSlave::create("x", nullptr, 0, -1), nullptr);
    // The caller owns what create() returns, hence the delete.
    delete pv::BusSlave::create("x", nullptr, 0, 3);
}

TEST(BusSlaveComponent, DebugInterfaceIdentityAndTraceSources) {
    NullContext context;
    pv::BusSlave s("top.ram", &context, 0, 3);
    pv::BusSlave::BusSlave_SKIV* skiv = s.debugInterface();
    ASSERT_NE(skiv, nullptr);
    EXPECT_STREQ(skiv->targetFeatures().targetName, "PVBusSlave");
    EXPECT_STREQ(skiv->targetFeatures().targetVersion, "11.8.59");
    // Unregistering hands back the interface that was registered, which must be the one the debug
    // interface itself gives out. The next statement registers it again, so the rest of the test
    // and the slave's destruction find the registry as construction left it.
    EXPECT_EQ(s.unregisterSKIVTarget(""), skiv->ObtainInterface("ksnapi.SKIV2", 0, nullptr));
    s.registerSKIVTarget("", skiv->ObtainInterface("ksnapi.SKIV2", 0, nullptr));

    tq::ComponentTrace& trace = skiv->getComponentTrace();
    // The exact count is asserted first, so a source added to the slave without an entry in the
    // table below fails here.
    ASSERT_EQ(trace.GetTraceSourceCount(), 3u);
    struct Field {
        const char* name;
        uint32_t type;
        uint16_t size;
        uint16_t maxSize;
    };
    struct Source {
        const char* name;
        std::vector<Field> fields;
    };
    // Names, order, types and both sizes are all compared. The four value fields of the atomic
    // source have size 0 and a maximum of 16, so neither number can be derived from the other.
    const Source sources[] = {
        {"ArchMsg.Warning.uninitialized_data_read",
         {{"PADDR", 0, 8, 8}, {"WIDTH", 0, 1, 1}, {"MASK", 0, 8, 8}, {"MASK2", 0, 8, 8}}},
        {"ArchMsg.Warning.unmonitored_exclusive_access",
         {{"PADDR", 0, 8, 8}, {"NS", 2, 1, 1}, {"DIRECTION", 3, 4, 4}}},
        {"ATOMIC_SLAVE_ACCESS",
         {{"MASTER", 0, 4, 4},
          {"PADDR", 0, 8, 8},
          {"NS", 2, 1, 1},
          {"OPERATION", 3, 4, 4},
          {"ACCESS_RESULT", 3, 4, 4},
          {"OPERAND_VALUE", 0, 0, 16},
          {"COMPARE_VALUE", 0, 0, 16},
          {"LOAD_VALUE", 0, 0, 16},
          {"STORE_VALUE", 0, 0, 16}}},
    };
    for (const Source& src : sources) {
        PXT::v1::TraceSource* t = trace.FindTraceSource(src.name);
        ASSERT_NE(t, nullptr) << src.name;
        // This has to be an assertion that ends the test, because the loop below indexes the
        // source's fields by the table's length.
        ASSERT_EQ(t->GetFieldCount(), src.fields.size());
        for (size_t i = 0; i < src.fields.size(); ++i) {
            const PXT::v1::EventFieldType* f = t->GetFieldAt(int32_t(i));
            EXPECT_STREQ(f->GetName(), src.fields[i].name);
            EXPECT_EQ(f->GetType(), src.fields[i].type) << src.fields[i].name;
            EXPECT_EQ(f->GetSize(), src.fields[i].size) << src.fields[i].name;
            EXPECT_EQ(f->GetMaxSize(), src.fields[i].maxSize) << src.fields[i].name;
        }
    }
    // The text after DISPLAY refers to fields by name, as in %{PADDR:x}. Renaming a field
    // therefore means changing its description and the table above together.
    EXPECT_STREQ(skiv->uninitializedDataRead.GetDescription(),
                 "Unwritten data read warning for ACCESSMODE_TRACKED_MEMORY.\nDISPLAY At "
                 "%{PADDR:x}, %{WIDTH:d}bit read contains uninitialized bytes in position "
                 "%{MASK:x}");
    EXPECT_STREQ(skiv->unmonitoredExclusiveAccess.GetDescription(),
                 "Exclusive access to address not covered by an exclusive monitor.\nDISPLAY "
                 "Exclusive %{NS:(|non-}secure %{DIRECTION:(write to|read from)} physical "
                 "address %{PADDR:x} not covered by an exclusive monitor");
    EXPECT_STREQ(skiv->atomicSlaveAccess.GetDescription(),
                 "Information on the atomic operation at slave side.");
    // Fields are addressed by their position in the table above: 2 is DIRECTION and 4 is
    // ACCESS_RESULT. Inserting a field before them shifts these indices.
    EXPECT_STREQ(skiv->unmonitoredExclusiveAccess.field(2)->GetEnumName(1), "read");
    EXPECT_STREQ(skiv->atomicSlaveAccess.field(4)->GetEnumName(2), "WRITE_FAIL");
}

TEST(BusSlaveComponent, DiscoveryRecordsSizeAndNameAndTouchesNoPage) {
    pv::BusSlave s("top.board.ram.slave", nullptr, 0x8000, 3);
    pv::MasterBusNode masterNode;
    pv::Bus port;
    // The port has to be connected before discovery, which travels through it to reach the slave's
    // node.
    ASSERT_TRUE(port.connectTo(&s.pvbus_s()));
    pv::BusLink* link = pv::BusNode::discoverThrough(&masterNode, &port, "m");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->to, &s.node());
    EXPECT_EQ(s.node().size(), 0x8000u);
    // The node is named after the slave's parent: the last part of "top.board.ram.slave" is
    // dropped.
    EXPECT_EQ(s.node().name(), "top.board.ram");
    EXPECT_EQ(s.pages().size(), 0u);
}

// The page a folded address reaches, and the channel the requester keeps.
TEST(BusSlaveComponent, AddressesFoldBySizeAndChannelsCoverOnePage) {
    // Each case gives one requester address and what it must become in the slave. The ranges are
    // inclusive at both ends.
    struct Case {
        uint64_t size, address;
        uint64_t page;  // slave page reached
        uint64_t byte;  // slave address of the byte
        Range channel;  // requester's channel range
        Range target;   // its range in the slave's space
    };
    // Size 0 means no folding. Otherwise whole pages fold and the offset within the 4 KiB page is
    // kept: with size 0x1800, address 0x1900 reaches byte 0x900 of page 0, not 0x100 as a plain
    // remainder would give.
    for (const Case& c : {
             Case{0,
                  0x123456789,
                  0x123456000,
                  0x123456789,
                  {0x123456000, 0x123456FFF},
                  {0x123456000, 0x123456FFF}},
             Case{0x10000, 0x10004, 0, 4, {0x10000, 0x10FFF}, {0, 0xFFF}},
             Case{0x1800, 0x1900, 0, 0x900, {0x1000, 0x1FFF}, {0, 0xFFF}},
             Case{0x1800, 0x1800, 0, 0x800, {0x1000, 0x1FFF}, {0, 0xFFF}},
         }) {
        SlaveBench b(c.size);
        b.memory(0, ~0ull);
        uint8_t marker = 0x5A;
        uint64_t limit = 0;
        // The marker is placed at the expected slave address without using the bus, so reading it
        // back through the channel proves where the requester's address was folded to.
        b.slave->getWriteStorage(c.byte, &limit)[0] = marker;
        ReadChannel* ch = b.open<pv::AccessRead>();
        uint8_t got = 0;
        pv::TransactionRecord r = makeRecord(&got, 1);
        EXPECT_EQ(b.send(ch, r, c.address), Tx_Result::OK);
        EXPECT_EQ(got, marker) << std::hex << c.address;
        EXPECT_EQ(ch->range, c.channel) << std::hex << c.address;
        EXPECT_EQ(ch->targetRange, c.target) << std::hex << c.address;
        EXPECT_EQ(b.slave->pages().count(c.page), 1u);
        // The marker and the bus read must share one page. An address folded elsewhere would have
        // made a second one.
        EXPECT_EQ(b.slave->pages().size(), 1u);
        ch->release();
    }
}

TEST(BusSlaveComponent, ResetKeepsContentsAndEndsAccessesInProgress) {
    SlaveBench b;
    b.memory(0, 0x10000);
    b.write32(0x40, 0xCAFEF00D);
    // A device region whose device resets the slave while it serves an access.
    b.slave->setAccess(0x8000, 0x9000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_DEVICE);
    ReadChannel* ch = b.open<pv::AccessRead>();
    MasterLog log;
    ch->addMasterObserver(&log);
    uint32_t v = 0;
    pv::TransactionRecord r = makeRecord(&v, 4);
    EXPECT_EQ(b.send(ch, r, 0x8000), Tx_Result::OK);  // establishes the channel
    // The hook is installed only after the first access has succeeded. It runs while the device
    // serves an access, so the reset arrives with send() still in progress and turns that access's
    // result into RESET_OCCURRED.
    b.device.during = [&] { b.slave->control().reset(); };
    EXPECT_EQ(b.send(ch, r, 0x8004), Tx_Result::RESET_OCCURRED);
    EXPECT_EQ(log.resets, 1u);
    EXPECT_TRUE(log.lastSlaveReset);
    // The reset signal at 0 does the same, any other level nothing.
    b.device.during = [&] { b.slave->resetPort().setValue(tq::Signal::Clear); };
    EXPECT_EQ(b.send(ch, r, 0x8004), Tx_Result::OK);
    // Set is the level that resets. The same access with Clear has just completed normally, which
    // shows that a change on the port is not enough.
    b.device.during = [&] { b.slave->resetPort().setValue(tq::Signal::Set); };
    EXPECT_EQ(b.send(ch, r, 0x8004), Tx_Result::RESET_OCCURRED);
    b.device.during = nullptr;
    ch->release();
    // This word was written before both resets, so a reset must leave page contents alone.
    EXPECT_EQ(b.read32(0x40), 0xCAFEF00Du);
}

// ---- the placement setting ----

struct UnalignedSetting {
    // The slave takes the setting while it is being constructed, so this object has to be declared
    // before the slave. The variable belongs to the whole process; removing it in the destructor
    // keeps it from reaching later tests, even when an assertion leaves the scope early.
    explicit UnalignedSetting(const char* value) { setenv("TARVEX_BUS_SLAVE_UNALIGNED", value, 1); }
    ~UnalignedSetting() { unsetenv("TARVEX_BUS_SLAVE_UNALIGNED"); }
};

TEST(BusSlaveComponent, PlacementSettingIsPrintedAndApplied) {
    struct Case {
        const char* value;
        uint32_t aligned, threshold;
        const char* out;
        bool over100;
    };
    // A share for host-page alignment that is not given becomes what the 1 KiB share leaves: 30
    // gives 70. Blanks, tabs and line ends around names and numbers are skipped, and numbers
    // follow the C prefixes: 0x14 is 20 and 010 is 8, leaving 72 unaligned. In the last case 100 -
    // 60 - 50 wraps around in 32 bits to 4294967286.
    for (const Case& c : {
             Case{"percent_aligned_1KiB=30", 70, 100,
                  "TARVEX_BUS_SLAVE_UNALIGNED:-\n    percent_aligned_host_page  = 70\n"
                  "    percent_aligned_1KiB       = 30\n    percent_unaligned_1KiB     = 0\n",
                  false},
             Case{" percent_aligned_host_page = 0x14 ,\tpercent_aligned_1KiB=010\n", 20, 28,
                  "TARVEX_BUS_SLAVE_UNALIGNED:-\n    percent_aligned_host_page  = 20\n"
                  "    percent_aligned_1KiB       = 8\n    percent_unaligned_1KiB     = 72\n",
                  false},
             Case{"", 100, 100,
                  "TARVEX_BUS_SLAVE_UNALIGNED:-\n    percent_aligned_host_page  = 100\n"
                  "    percent_aligned_1KiB       = 0\n    percent_unaligned_1KiB     = 0\n",
                  false},
             Case{"percent_aligned_host_page=60,percent_aligned_1KiB=50", 60, 110,
                  "TARVEX_BUS_SLAVE_UNALIGNED:-\n    percent_aligned_host_page  = 60\n"
                  "    percent_aligned_1KiB       = 50\n"
                  "    percent_unaligned_1KiB     = 4294967286\n",
                  true},
         }) {
        UnalignedSetting setting(c.value);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Construction itself prints the setting, so both captures have to be running before this
        // line.
        pv::BusSlave s("top.ram", nullptr, 0, 3);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, c.out) << c.value;
        EXPECT_EQ(s.alignedShare(), c.aligned) << c.value;
        // This share is cumulative, the host-page share plus the 1 KiB share: 20 + 8 gives 28, and
        // 60 + 50 gives 110, which is not cut to 100.
        EXPECT_EQ(s.alignedOr1KiBShare(), c.threshold) << c.value;
        if (c.over100) {
            // Shares above 100 are reported with the raw text of the variable, but the slave is
            // still built and keeps the numbers. A malformed text, by contrast, ends the process.
            EXPECT_EQ(err, std::string("Failed to parse environment variable "
                                       "TARVEX_BUS_SLAVE_UNALIGNED:-\n    ") +
                               c.value +
                               "\nTotal percentages add up to more than 100!\n"
                               "    percent_aligned_host_page  = 60\n"
                               "    percent_aligned_1KiB       = 50\n");
        } else {
            EXPECT_EQ(err, "") << c.value;
        }
    }
}

TEST(BusSlaveComponent, PlacementPutsBlocksWhereTheSharesSay) {
    struct Case {
        const char* value;
        bool (*fits)(uintptr_t offset);
    };
    // An offset is the block's distance from the 4 KiB boundary below it. Blocks of the 1 KiB
    // share never start on that boundary, so 0 does not fit there. With a host-page share of 0 and
    // no 1 KiB share, any offset is accepted and the blocks are judged by count after the loop.
    for (const Case& c : {
             Case{"percent_aligned_host_page=100", [](uintptr_t o) { return o == 0; }},
             Case{"percent_aligned_1KiB=100",
                  [](uintptr_t o) { return o == 1024 || o == 2048 || o == 3072; }},
             Case{"percent_aligned_host_page=0", [](uintptr_t) { return true; }},
         }) {
        UnalignedSetting setting(c.value);
        testing::internal::CaptureStdout();
        pv::BusSlave s("top.ram", nullptr, 0, 3);
        testing::internal::GetCapturedStdout();
        uint32_t unaligned = 0;
        for (uint64_t page = 0; page < 32; ++page) {
            uint8_t* p = s.getWriteStorage(page << 12, nullptr);
            const uintptr_t offset = reinterpret_cast<uintptr_t>(p) & 0xFFF;
            EXPECT_TRUE(c.fits(offset)) << c.value << " " << offset;
            unaligned += offset != 0;
            p[4095] = 1;  // every block has 4096 usable bytes
        }
        if (std::string(c.value) == "percent_aligned_host_page=0") {
            // More than half of the 32 blocks must be off the boundary. The bound is loose, so
            // single blocks may still land on it.
            EXPECT_GT(unaligned, 16u);
        }
    }
}

// The process's resident set in bytes.
uint64_t residentBytes() {
    // The first two numbers in this Linux file are the total and the resident size, counted in
    // pages, hence the multiplication by the page size below.
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// A page's own storage costs the host the page and little more: 16 MiB of written pages grow the
// resident set by less than 1.75 times that (about 1.1 in the optimised build, 1.45 with the
// address checker's shadow and its larger page records), where blocks of an aligned allocator
// cost twice (2.5 with the checker). Each block is aligned, apart from every other and keeps
// what was written to it.
TEST(BusSlaveComponent, PageStorageCostsTheHostItsPagesOnly) {
    constexpr uint64_t kPages = 4096;
    pv::BusSlave s("top.ram", nullptr, 0, 3);
    // Measured once the slave exists, so the growth covers the pages and their records but not the
    // slave itself.
    const uint64_t before = residentBytes();
    std::set<uint8_t*> blocks;
    for (uint64_t page = 0; page < kPages; ++page) {
        uint8_t* p = s.getWriteStorage(page << 12, nullptr);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) & 0xFFF, 0u) << page;
        // insert() reports false for a pointer already in the set, so no two pages may be given
        // the same block.
        ASSERT_TRUE(blocks.insert(p).second) << page;
        // Filling the whole block makes the host back it with real memory; untouched memory would
        // not show in the resident set. The value is cut to a byte: page 0 gets 1, page 1 gets 8,
        // and the pattern repeats after 256 pages.
        std::memset(p, static_cast<int>(page * 7 + 1), 4096);
    }
    const uint64_t grown = residentBytes() - before;
    // The limit is 16 MiB * 7 / 4 = 28 MiB. Multiplying before dividing keeps the integer
    // arithmetic exact.
    EXPECT_LT(grown, kPages * 4096 * 7 / 4) << grown / 1024 << " KiB";
    for (uint64_t page = 0; page < kPages; ++page) {
        const uint8_t* p = s.getReadStorage(page << 12, nullptr);
        const uint8_t expected = static_cast<uint8_t>(page * 7 + 1);
        // Checked only after all pages are written, so a block that overlapped a later one would
        // show that page's value at one of its ends.
        ASSERT_TRUE(p[0] == expected && p[4095] == expected &&
                    std::memchr(p, expected ^ 0xFF, 4096) == nullptr)
            << page;
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define QN_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in an #if of its own because a preprocessor without __has_feature could
// not parse the call, even behind a defined() in the same condition.
#define QN_TEST_ASAN 1
#endif
#endif

// With the address checker, a write past the end of a page's storage is reported.
TEST(BusSlaveComponentDeathTest, RunningOffAPagesStorageIsReported) {
#if QN_TEST_ASAN
    pv::BusSlave s("top.ram", nullptr, 0, 3);
    // The next page's storage is taken after it: nothing of the slave's lies beyond the first.
    uint8_t* p = s.getWriteStorage(0, nullptr);
    s.getWriteStorage(0x1000, nullptr);
    // The write runs in a child process, which the checker ends, so the test itself goes on.
    // Offset 4096 is the first byte past the page's storage.
    EXPECT_DEATH(p[4096] = 1, "AddressSanitizer");
#else
    GTEST_SKIP() << "needs the address checker";
#endif
}

TEST(BusSlaveComponentDeathTest, MalformedPlacementSettingEndsTheProcess) {
    // In turn: a value that is no number, a name without a value, a value without a name, an
    // unknown name, and a known name in the wrong case.
    for (const char* value : {"percent_aligned_host_page=abc", "percent_aligned_host_page", "=5",
                              "other=5", "percent_aligned_1kib=5"}) {
        // The setting and the slave are created inside the statement, so the variable is set in
        // the child process only. The expected text is a regular expression, so a value added to
        // the list must have its special characters escaped.
        EXPECT_DEATH(
            {
                UnalignedSetting setting(value);
                pv::BusSlave s("top.ram", nullptr, 0, 3);
            },
            std::string("Failed to parse environment variable TARVEX_BUS_SLAVE_UNALIGNED:-\n    ") +
                value)
            << value;
    }
}

}  // namespace test_bus_slave_component
