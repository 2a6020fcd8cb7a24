// Plug-in list entries and the library loader, over real plug-in libraries built for the tests.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "framework/tq/plugin/BuiltinPlugins.h"
#include "framework/tq/plugin/PluginLibrary.h"
#include "framework/tq/plugin/PluginListEntry.h"
#include "tests/plugins/PluginTestSupport.h"

namespace {

// Stays false unless QnTestExportedEntry runs, so reading it after the load attempts shows whether
// the loader reached a function through the program's own exported symbols.
bool exportedEntryCalled = false;

}  // namespace

// Exported by the test program (linked -rdynamic): a look-alike entry point that a built-in
// name must never reach.
extern "C" __attribute__((visibility("default"))) ksnapi::CAInterface* QnTestExportedEntry() {
    // The flag goes up before a genuine factory is returned. A lookup that got here would
    // therefore show twice: in the flag, and in a load that no longer ends with the expected error
    // text.
    exportedEntryCalled = true;
    return &tq::instPrefetchPluginFactory();
}

// An entry is read in two steps: leading |key=value| groups become options, and what remains is
// either name=path or a bare path from which the name is derived.
TEST(PluginListEntry, SplitsOptionsNameAndPath) {
    struct Case {
        const char* entry;
        std::map<std::string, std::string> options;
        const char* name;
        const char* path;
    };
    // The rows fix the edge rules. A repeated key keeps its last value, and only the first '='
    // splits, so "k=v=w" gives k and "v=w". A derived name starts after the last slash or
    // backslash and ends at the last dot, so "lib.so.1" gives "lib.so". A built-in takes the name
    // between its inner brackets. Blanks are kept, and an empty entry gives empty fields.
    const Case cases[] = {
        {"|verbose||level=3|T=trace.dll", {{"verbose", ""}, {"level", "3"}}, "T", "trace.dll"},
        {"|a=1||a=2|x.so", {{"a", "2"}}, "x", "x.so"},
        {"|k=v=w|p.so", {{"k", "v=w"}}, "p", "p.so"},
        {"C:\\plugins\\trace.gen.dll", {}, "trace.gen", "C:\\plugins\\trace.gen.dll"},
        {"/opt/p/lib.so.1", {}, "lib.so", "/opt/p/lib.so.1"},
        {"noext", {}, "noext", "noext"},
        {"<<internal><CPIPerClass>>", {}, "CPIPerClass", "<<internal><CPIPerClass>>"},
        {"P=<<internal><CPIPerClass>>", {}, "P", "<<internal><CPIPerClass>>"},
        {"a=b=c", {}, "a", "b=c"},
        {" spaced .so", {}, " spaced ", " spaced .so"},
        {"", {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const PluginListEntry e = parsePluginListEntry(c.entry);
        EXPECT_EQ(e.options, c.options);
        EXPECT_EQ(e.name, c.name);
        EXPECT_EQ(e.path, c.path);
    }
}

TEST(PluginListEntry, MismatchedBarIsReportedAndTheRestIsTheSpecification) {
    testing::internal::CaptureStderr();
    // The opening bar has no partner, so it is reported and dropped, and nothing becomes an
    // option. The remaining "level=3" is then split like any name=path entry, which makes "level"
    // the name and "3" the path.
    const PluginListEntry e = parsePluginListEntry("|level=3");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Mismatched '|' in env_vars[i] at 'level=3'\n");
    EXPECT_TRUE(e.options.empty());
    EXPECT_EQ(e.name, "level");
    EXPECT_EQ(e.path, "3");

    testing::internal::CaptureStderr();
    // Two adjacent bars do form a pair, so there is no message. They enclose an empty option,
    // which is stored as an empty key with an empty value.
    const PluginListEntry twice = parsePluginListEntry("||x.so");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(twice.options, (std::map<std::string, std::string>{{"", ""}}));
    EXPECT_EQ(twice.path, "x.so");
}

namespace {

// Turns the outcome of a load into a text that can be compared. A quiet failure gives an empty
// string, so success needs the distinct "(loaded)". Exceptions other than std::runtime_error pass
// through and fail the calling test.
std::string loadError(const std::string& path) {
    try {
        // The record is owned inside the try block only, so a library that loads unexpectedly is
        // let go before the helper returns and cannot disturb later pluginLoaded checks.
        std::unique_ptr<PluginLibrary> record(loadPluginLibrary(path));
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(loaded)";
}

}  // namespace

TEST(PluginLibrary, BuiltinsComeFromTheTableOnly) {
    std::unique_ptr<PluginLibrary> record(loadPluginLibrary("<<internal><InstPrefetch>>"));
    EXPECT_EQ(record->path, "<<internal><InstPrefetch>>");
    // A built-in comes from the program itself, so its record has no module handle, while its path
    // keeps the full bracketed text.
    EXPECT_EQ(record->module, nullptr);
    EXPECT_FALSE(record->isOrviPlugin);
    ASSERT_NE(record->factoryV1, nullptr);
    EXPECT_STREQ(record->factoryV1->GetType(), "InstPrefetch");
    // The two members have different pointer types, so they are compared as plain addresses: both
    // must refer to the same factory object.
    EXPECT_EQ(static_cast<void*>(record->factory), static_cast<void*>(record->factoryV1));

    for (const char* name : {"SKIVIPCRemoteConnection", "CPIPerClass", "DataPrefetch"}) {
        std::unique_ptr<PluginLibrary> r(
            loadPluginLibrary(std::string("<<internal><") + name + ">>"));
        EXPECT_NE(r->factoryV1, nullptr) << name;
    }

    const std::string noEntry = PluginLibraryTexts::kNoEntryPoint;
    EXPECT_EQ(noEntry,
              "Plugin does not contain GetCAInterface or Orvi entry points.Is this really a valid "
              "plugin ?");
    // Names are matched with their case, so "instprefetch" does not find "InstPrefetch". An
    // unknown or empty name ends with the same text as a library without entry points.
    EXPECT_EQ(loadError("<<internal><instprefetch>>"), noEntry);
    EXPECT_EQ(loadError("<<internal><>>"), noEntry);
    // A symbol the program exports is not a built-in: it is neither found nor called.
    EXPECT_EQ(loadError("<<internal><QnTestExportedEntry>>"), noEntry);
    EXPECT_FALSE(exportedEntryCalled);
    // Not a built-in once the quiet prefix comes first: a quiet failed load.
    EXPECT_EQ(loadError("<<quiet>><<internal><InstPrefetch>>"), "");
}

TEST(PluginLibrary, LoadFailuresCarryTheirTexts) {
    EXPECT_EQ(loadError("<<quiet>>/nonexistent/missing.so"), "");
    const std::string missing = loadError("/nonexistent/missing.so");
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the message begins with this prefix.
    EXPECT_EQ(missing.rfind("Error loading plugin: ", 0), 0u) << missing;
    EXPECT_NE(missing.find("missing.so"), std::string::npos) << missing;
    EXPECT_EQ(loadError("").rfind("Error loading plugin: ", 0), 0u);

    struct Case {
        const char* kind;
        const char* error;
    };
    // Each of these libraries can be opened but fails at a later step: no entry point, an entry
    // point returning null, or a root interface without a factory.
    const Case cases[] = {
        {"none", PluginLibraryTexts::kNoEntryPoint},
        {"null_root", "Plugin's GetCAInterface method did return a 0 pointer."},
        {"no_factory", "Plugin does not implement a PluginFactory method."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loadError(plugintest::pluginPath(c.kind)), c.error) << c.kind;
        // Only the load itself is quiet.
        EXPECT_EQ(loadError("<<quiet>>" + plugintest::pluginPath(c.kind)), c.error) << c.kind;
        // The library was already open when the check failed, so the loader has to close it again
        // before it throws.
        EXPECT_FALSE(plugintest::pluginLoaded(c.kind)) << c.kind << " stays loaded after failing";
    }
}

TEST(PluginLibrary, TellsTraceFromOrviPlugins) {
    {
        // The inner block ends the record's life, so the check after it can see that deleting the
        // record unloads the library.
        std::unique_ptr<PluginLibrary> orvi(loadPluginLibrary(plugintest::pluginPath("orvi")));
        EXPECT_TRUE(orvi->isOrviPlugin);
        EXPECT_NE(orvi->module, nullptr);
        EXPECT_EQ(orvi->factory, nullptr);
        EXPECT_EQ(orvi->rootInterface, nullptr);
        EXPECT_TRUE(plugintest::pluginLoaded("orvi"));
    }
    EXPECT_FALSE(plugintest::pluginLoaded("orvi"));

    // With both kinds of entry point present, the trace interface takes precedence and the library
    // does not count as an Orvi plug-in.
    std::unique_ptr<PluginLibrary> both(loadPluginLibrary(plugintest::pluginPath("both")));
    EXPECT_FALSE(both->isOrviPlugin);
    EXPECT_NE(both->factoryV1, nullptr);

    // The older kind of factory fills only the base pointer, so code using factoryV1 must expect
    // null even after a successful load.
    std::unique_ptr<PluginLibrary> v0(loadPluginLibrary(plugintest::pluginPath("trace_v0")));
    EXPECT_NE(v0->factory, nullptr);
    EXPECT_EQ(v0->factoryV1, nullptr);
}

TEST(PluginLibrary, ExecPathAndQuietPrefixes) {
    std::string directory;
    ASSERT_EQ(executableDirectory(directory), 0);
    // The test libraries lie below the build tree; reach them relative to the test program.
    const std::string target = plugintest::pluginPath("trace");
    std::string relative;
    {
        std::string up;
        std::string dir = directory;
        // Strips one directory at a time until the rest is a prefix of the target, adding "../"
        // for each. With "/b/bin" and "/b/plugins/x.so", one round leaves "/b/", giving
        // "../plugins/x.so". Starting the search at size minus 2 skips the slash that the previous
        // round left at the end. Both paths must be absolute, so that "/" ends the loop at the
        // latest.
        while (target.compare(0, dir.size(), dir) != 0) {
            dir.erase(dir.find_last_of('/', dir.size() - 2) + 1);
            up += "../";
        }
        relative = up + target.substr(dir.size());
    }
    std::unique_ptr<PluginLibrary> record(loadPluginLibrary("<<quiet>><<exec_path>>" + relative));
    // The stored path has lost the quiet marker, and the directory has taken the place of the
    // exec_path marker. The "../" parts are kept as they are.
    EXPECT_EQ(record->path, directory + "/" + relative);
    EXPECT_NE(record->module, nullptr);
    // Reversed, the quiet marker stays in the path: a failed load with a message.
    const std::string reversed = loadError("<<exec_path>><<quiet>>" + relative);
    EXPECT_EQ(reversed.rfind("Error loading plugin: ", 0), 0u) << reversed;
}
