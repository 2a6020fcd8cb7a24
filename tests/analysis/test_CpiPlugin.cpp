// The CPI plug-in as the framework and a processor model drive it: made by its built-in
// factory from parameter values, registered with a simulation's component, asked for
// handlers, and asked per instruction for a CPI.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "analysis/plugins/AnalysisPlugins.h"
#include "analysis/plugins/CPIPerClassPlugin.h"
#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/plugin/BuiltinPlugins.h"
#include "tests/analysis/CpiTestSupport.h"

namespace {

using cpitest::Captured;
using cpitest::TempDir;

// A Wendle table with a 16-bit class and a sub-class of it, a 32-bit class whose second
// halfword has the 16-bit class's pattern, and a mapping of every "*.big*" core to a type of its
// own.
const char* const kGood =
    "DefineCpuType Big ISets=*\n"
    "DefineClass Ldr Mask=0xF800 Value=0x6800 ISet=Wendle\n"
    "DefineClass LdrR0 Mask=0xF807 Value=0x6800 ISet=Wendle\n"
    "DefineClass Wide Mask=0xF800F800 Value=0xF0006800 ISet=Wendle\n"
    "DefineCpi Ldr ISet=Wendle Cpi=3\n"
    "DefineCpi LdrR0 ISet=Wendle Cpi=5\n"
    "DefineCpi Wide ISet=Wendle Cpi=7\n"
    "DefineCpi Ldr ISet=Wendle Cpi=11 CpuType=Big\n"
    "Defaults ISet=Wendle Cpi=2\n"
    "Defaults ISet=A32 Cpi=4\n"
    "MapCpu *.big* ToCpuType=Big\n";

// Owns the plug-in and gives it back through Release() instead of delete, which is why the pointer
// carries its own deleter. A function-pointer deleter has no usable default, so the initialiser
// supplies it together with the null pointer.
struct Plugin {
    std::unique_ptr<CPIPerClassPlugin, void (*)(CPIPerClassPlugin*)> p{
        nullptr, [](CPIPerClassPlugin* q) { q->Release(); }};
};

// Made by the built-in factory, as the framework does, with `file` as cpi_file.
Plugin Instantiate(const std::string* file) {
    // Runs on each call, and FactoryDescribesOneParameter runs it too, so a repeated installation
    // must leave the built-in factory usable whatever order the tests run in.
    analysis::installPlugins();
    std::vector<ksnapi::SKIVParameterValue_t> values;
    // A null file passes no parameter at all, which differs from passing a path that cannot be
    // opened: the first defers the load, the second tries it and fails.
    if (file)
        values.emplace_back(CPIPerClassPlugin::kCpiFileParameter, ksnapi::SKIV_PARAM_STRING, 0,
                            file->c_str());
    ksnapi::CAInterface* made = tq::cpiPerClassPluginFactory().Instantiate(
        "CPIPerClass", uint32_t(values.size()), values.empty() ? nullptr : values.data());
    Plugin plugin;
    // The factory returns the base interface, and the downcast holds because this factory makes a
    // CPIPerClassPlugin. A null result stays null through the cast, so a caller can test plugin.p.
    plugin.p.reset(static_cast<CPIPerClassPlugin*>(made));
    return plugin;
}

// A plug-in is made even when its file does not load. The failure shows later, as a null result
// from create(), so the table ties the text printed at construction to what create() then returns.
TEST(CpiPlugin, ConstructionReportsHowTheFileLoaded) {
    TempDir dir;
    const std::string good = dir.Write("good.cpi", kGood);
    const std::string undefined = dir.Write("undef.cpi", "DefineCpi Nope ISet=A32 Cpi=2\n");
    const std::string empty;
    struct Case {
        const char* what;
        const std::string* file;
        const char* out;  // the construction's lines
        bool loaded;
    } cases[] = {
        {"no cpi_file value", nullptr,
         "CPIPerClassPlugin: constructed - The CPI file load has been deferred\n", false},
        {"the empty path", &empty, "", false},
        {"a class without a definition", &undefined,
         "CPIPerClassPlugin: constructed - Original CPI file had errors unfortunately\n", false},
        {"a good file", &good, "CPIPerClassPlugin: constructed - CPI file loaded correctly\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Must exist before the plug-in is made, or the construction line is missed. The captured
        // text accumulates: the check after create() expects the construction line followed by the
        // new one.
        Captured cap;
        Plugin plugin = Instantiate(c.file);
        ASSERT_TRUE(plugin.p);
        EXPECT_EQ(cap.Out(), c.out);
        EXPECT_STREQ(plugin.p->GetName(), "CPIPerClassPlugin");
        // The caller owns what create() returns and deletes it through the interface type.
        std::unique_ptr<CPIPluginInterface> made(plugin.p->create());
        EXPECT_EQ(bool(made), c.loaded);
        EXPECT_EQ(cap.Out(),
                  std::string(c.out) +
                      (c.loaded ? "CPIPerClassPlugin: create() returns a interface\n"
                                : "CPIPerClassPlugin: create() returned a null interface\n"));
        // Rows are told apart by the address of their path string, not by its contents, so each
        // row needs a variable of its own.
        if (c.file == &empty) {
            EXPECT_NE(cap.Err().find("File could not be opened"), std::string::npos);
        } else if (c.file == &undefined) {
            EXPECT_FALSE(cap.Err().empty());
        } else {
            EXPECT_EQ(cap.Err(), "");
        }
        // The interface goes before the plug-in that made it, and the line about destruction is
        // then the last output.
        made.reset();
        plugin.p.reset();
        // The expected line is 30 characters long with its newline, so a change to the message
        // must change this count as well.
        EXPECT_EQ(cap.Out().substr(cap.Out().size() - 30), "CPIPerClassPlugin: destructed\n");
    }
}

// The two interfaces are separate objects, yet handlers from both must refer to one profile.
// Addresses are compared because equal contents would also pass with two copies of the tables.
TEST(CpiPlugin, TwoCreatesShareTheTables) {
    TempDir dir;
    const std::string good = dir.Write("good.cpi", kGood);
    Captured cap;
    Plugin plugin = Instantiate(&good);
    std::unique_ptr<CPIPluginInterface> a(plugin.p->create()), b(plugin.p->create());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    tq::CpiPluginHandlerInterface* ha = a->CreateHandler("top.cpu0", "ZYL_Veltra-QXEv8M");
    tq::CpiPluginHandlerInterface* hb = b->CreateHandler("top.cpu1", "ZYL_Veltra-QXEv8M");
    EXPECT_EQ(&static_cast<CPIPerClass::HandlerImplementation*>(ha)->profile(),
              &static_cast<CPIPerClass::HandlerImplementation*>(hb)->profile());
    // Each handler goes back to the interface that made it. Releasing null must be harmless, which
    // the last call checks simply by returning.
    a->ReleaseHandler(ha);
    b->ReleaseHandler(hb);
    b->ReleaseHandler(nullptr);
}

// What a handler made for (instance, type) answers per opcode and code type.
TEST(CpiPlugin, ComputeCpi) {
    TempDir dir;
    const std::string good = dir.Write("good.cpi", kGood);
    Captured cap;
    Plugin plugin = Instantiate(&good);
    std::unique_ptr<CPIPluginInterface> cpi(plugin.p->create());
    ASSERT_TRUE(cpi);
    // The code types are 0 for A32, 1 for Wendle, 2 for Ruzo, 3 for T2EE and 4 for A64. The field
    // is signed so that -1 can be passed; a code that cannot be handled yields a CPI of 0 and a
    // line on the error stream.
    struct Case {
        const char* what;
        const char* instance;
        const char* type;
        uint32_t opcode;
        int32_t code;
        double cpi;
        const char* err;
    } cases[] = {
        {"16-bit class", "top.cpu0", "ZYL_Veltra-QXEv8M", 0x6809, 1, 3, ""},
        {"its sub-class wins", "top.cpu0", "ZYL_Veltra-QXEv8M", 0x6808, 1, 5, ""},
        {"32-bit opcode", "top.cpu0", "ZYL_Veltra-QXEv8M", 0xF0006800, 1, 7, ""},
        {"16-bit opcode never a 32-bit class", "top.cpu0", "ZYL_Veltra-QXEv8M", 0x00006800, 1, 5,
         ""},
        {"no class: the default", "top.cpu0", "ZYL_Veltra-QXEv8M", 0x1234, 1, 2, ""},
        {"A32 default", "top.cpu0", "ZYL_Veltra-QXEv8M", 0x1234, 0, 4, ""},
        {"T2EE default", "top.cpu0", "ZYL_Veltra-QXEv8M", 0x1234, 3, 1, ""},
        {"A64 default", "top.cpu0", "ZYL_Veltra-QXEv8M", 0x1234, 4, 1, ""},
        {"mapped instance, another type passed", "top.big0", "ZYL_Veltra-QXEv8M", 0x6809, 1, 11,
         ""},
        {"unmapped, unknown type: the default profile's", "top.cpu0", "Nobody", 0x6809, 1, 3, ""},
        {"Ruzo", "top.cpu0", "ZYL_Veltra-QXEv8M", 0x6809, 2, 0,
         "CPIPerClas plugin doesn't support Ruzo Code\n"},
        {"code 5", "top.cpu0", "ZYL_Veltra-QXEv8M", 0x6809, 5, 0,
         "Unknown code type passed to ComputeCpi\n"},
        {"code -1", "top.cpu0", "ZYL_Veltra-QXEv8M", 0x6809, -1, 0,
         "Unknown code type passed to ComputeCpi\n"},
    };
    // Opcode 0x6809 masked with 0xF800 gives 0x6800, so it is an Ldr; masked with 0xF807 it gives
    // 0x6801, so it is not an LdrR0 and costs 3. Opcode 0x6808 passes both masks and takes the
    // sub-class's 5. For top.big0 the mapping decides and the type passed in is ignored, hence 11.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture for each row keeps the error text of one row out of the next.
        Captured lines;
        tq::CpiPluginHandlerInterface* h = cpi->CreateHandler(c.instance, c.type);
        ASSERT_TRUE(h);
        // Just the first line is compared, because a mapped instance also reports the pattern it
        // matched. If no newline is found, npos + 1 wraps to 0 and the empty substring fails the
        // comparison.
        EXPECT_EQ(
            lines.Out().substr(0, lines.Out().find('\n') + 1),
            std::string("CPIPerClassPlugin: Requested Core Perfomance Profile for Instance:\"") +
                c.instance + "\" of Type:\"" + c.type + "\"\n");
        EXPECT_EQ(h->ComputeCpi(c.opcode, c.code), c.cpi);
        EXPECT_EQ(lines.Err(), c.err);
        cpi->ReleaseHandler(h);
    }
}

// A handler made before a load must go on answering from the same profile while further types are
// merged in, and also after loads that fail.
TEST(CpiPlugin, LoadCpiFileMergesAndKeepsHandlersWorking) {
    TempDir dir;
    const std::string good = dir.Write("good.cpi", kGood);
    const std::string more =
        dir.Write("more.cpi",
                  "DefineCpuType T1 ISets=*\nDefineCpuType T2 ISets=*\n"
                  "DefineCpuType T3 ISets=*\nDefaults ISet=* Cpi=9 CpuType=T3\n");
    Captured cap;
    Plugin plugin = Instantiate(&good);
    std::unique_ptr<CPIPluginInterface> cpi(plugin.p->create());
    tq::CpiPluginHandlerInterface* big = cpi->CreateHandler("top.big0", "x");
    EXPECT_TRUE(cpi->LoadCpiFile(more.c_str()));
    EXPECT_EQ(big->ComputeCpi(0x6809, 1), 11);
    // This instance does not match "*.big*", so the type name passed in selects the profile.
    // Opcode 0x1234 has no class there and gets the new default of 9.
    tq::CpiPluginHandlerInterface* t3 = cpi->CreateHandler("top.cpu0", "T3");
    EXPECT_EQ(t3->ComputeCpi(0x1234, 1), 9);
    tq::CpiPluginHandlerInterface* other = cpi->CreateHandler("top.cpu0", "Nobody");
    EXPECT_EQ(static_cast<CPIPerClass::HandlerImplementation*>(other)->profile().Name,
              "Default ZYL Core");
    cpi->ReleaseHandler(other);
    // A missing file and a null path both return false, and the old handler's 11 afterwards shows
    // that neither disturbed the tables.
    EXPECT_FALSE(cpi->LoadCpiFile((dir.Path() + "/nope.cpi").c_str()));
    EXPECT_FALSE(cpi->LoadCpiFile(nullptr));
    EXPECT_EQ(big->ComputeCpi(0x6809, 1), 11);
    cpi->ReleaseHandler(big);
    cpi->ReleaseHandler(t3);
}

// The component a processor model publishes: answers its name with a registration
// interface, or with nothing.
class ModelComponent : public tq::FactoryPluginInterface<CPIPluginInterface> {
  public:
    // The switches choose the step at which the model turns the plug-in away: compatible when it
    // is asked for the interface, accept when the factory is offered.
    bool compatible = true, accept = true;
    Factory* factory = nullptr;
    uint32_t version[3] = {};

    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t*) override {
        return compatible && minRevision == 0 && std::string(name) == "CPIPluginInterface"
                   ? this
                   : nullptr;
    }
    bool registerFactory(Factory* f, uint32_t major, uint32_t minor, uint32_t patch) override {
        // The factory is recorded even when the answer will be a refusal, so the test can tell
        // "offered and refused" from "not offered".
        factory = f;
        version[0] = major, version[1] = minor, version[2] = patch;
        return accept;
    }
};

TEST(CpiPlugin, RegistrationWithTheModel) {
    TempDir dir;
    const std::string good = dir.Write("good.cpi", kGood);
    struct Case {
        const char* what;
        bool component, compatible, accept;
        // Zero means success. A simulation without the component also counts as success, since the
        // plug-in then has nothing to register with.
        uint32_t status;
        const char* err;
    } cases[] = {
        {"no component", false, true, true, 0, ""},
        {"not compatible", true, false, true, 1,
         "CPIPerClassPlugin: ERROR - Simulation CPIPluginInterface is not compatible\n"},
        {"refused", true, true, false, 1,
         "CPIPerClassPlugin: ERROR - Failed to register factory through CPIPluginInterface\n"},
        {"accepted", true, true, true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Captured cap;
        Plugin plugin = Instantiate(&good);
        tq::SimpleComponentRegistry simulation(nullptr);
        ModelComponent model;
        model.compatible = c.compatible;
        model.accept = c.accept;
        if (c.component) simulation.registerComponent("CPIPluginInterface", &model);
        // Started after construction, so the comparison covers what RegisterSimulation writes.
        // gtest allows one such capture at a time, and GetCapturedStderr below ends it before the
        // next row.
        testing::internal::CaptureStderr();
        EXPECT_EQ(plugin.p->RegisterSimulation(&simulation), c.status);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        // This includes the refused row: the factory was offered there too and can still create an
        // interface, because that depends on the loaded file and not on the model's answer.
        if (c.component && c.compatible) {
            ASSERT_TRUE(model.factory);
            EXPECT_EQ(model.version[0], 11u);
            EXPECT_EQ(model.version[1], 8u);
            EXPECT_EQ(model.version[2], 59u);
            EXPECT_EQ(model.factory->getFactoryInfo(), 0u);
            std::unique_ptr<CPIPluginInterface> made(model.factory->create());
            EXPECT_TRUE(made);
        } else {
            EXPECT_FALSE(model.factory);
        }
    }
}

TEST(CpiPlugin, FactoryDescribesOneParameter) {
    analysis::installPlugins();
    tq::BuiltinPluginFactory& f = tq::cpiPerClassPluginFactory();
    EXPECT_STREQ(f.GetType(), "CPI");
    ASSERT_EQ(f.GetNumberOfParameters(), 1u);
    ksnapi::SKIVParameterInfo_t info;
    // A null destination is answered with status 3, a valid one with 0.
    EXPECT_EQ(f.GetParameterInfos(nullptr), 3u);
    EXPECT_EQ(f.GetParameterInfos(&info), 0u);
    // Spelled out instead of using kCpiFileParameter, so that renaming the parameter users pass
    // makes the test fail.
    EXPECT_STREQ(info.name, "cpi_file");
    EXPECT_EQ(info.dataType, uint32_t(ksnapi::SKIV_PARAM_STRING));
}

}  // namespace
