// Stand-ins for the core-model library, one per kind of library the loader must tell apart
// (TEST_LIBRARY_KIND): 1 a good one (11.8.59), 2 a newer one (11.9.0), 3 one without the
// version function, 4 one without the factory function. The models of the good ones:
//   "ZYL_QXEv8M"      two entries (the second's record names an instance, "core.sub")
//   "DebugAccessPort" one entry
//   "empty"           no entries
//   "holes"           two entries, the first of them a null pointer
//   "fail-empty"      refused, with an empty text; "fail-text" refused with a text
//   "null"            success without a factory
// Their instantiate refuses "fail" with a text, answers "null" with no component, and
// otherwise hands out the address of a marker (never a real component).
#include <cstdint>
#include <string>

#include "framework/loader/CoreModelLibrary.h"
#include "host/SKIVRecords.h"

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int makeCalls = 0;
int factoriesAlive = 0;
char componentMarker;

const ksnapi::SKIVParameterInfo_t kParameters[2] = {
    {0x10000002, "first", ksnapi::SKIV_PARAM_INT, "", 0, 0, 10, 1, "1"},
    {0x10000003, "second", ksnapi::SKIV_PARAM_BOOL, "", 0, 0, 1, 0, "false"},
};
const ksnapi::SKIVTargetInfo_t kCore(0, "TestCore", "", "1.0", "", "Core", 2, true, 1);
const ksnapi::SKIVTargetInfo_t kSub(0, "TestSub", "core.sub", "1.0", "", "Other", 1, false, 1);
const ksnapi::SKIVTargetInfo_t kPort(0, "TestPort", "", "1.0", "", "Other", 0, false, 1);

// The entries' own prefixes differ from their records' instance names: the loader must use
// the records'.
const tq::TargetInfoEntry kCoreEntries[2] = {{&kCore, 2, kParameters, "entry-prefix"},
                                             {&kSub, 1, kParameters + 1, "other-prefix"}};
const tq::TargetInfoEntry kPortEntry = {&kPort, 0, nullptr, ""};

class TestFactory : public CoreModelFactory {
  public:
    TestFactory(const tq::TargetInfoEntry* entries, uint32_t count, bool firstIsNull = false)
        : entries_(entries), count_(count), firstIsNull_(firstIsNull) {
        ++factoriesAlive;
    }
    ~TestFactory() override { --factoriesAlive; }
    uint32_t count() override { return count_; }
    const tq::TargetInfoEntry* targetInfo(uint32_t index) override {
        if (firstIsNull_ && index == 0) return nullptr;
        return index < count_ ? &entries_[index] : nullptr;
    }
    int32_t instantiate(tq::ComponentBase** component, const std::string& instanceName,
                        tq::SimulationContext*, const tq::Params&, std::string* error) override {
        if (instanceName == "fail") {
            *error = "cannot build fail\n";
            return 2;
        }
        if (instanceName != "null")
            *component = reinterpret_cast<tq::ComponentBase*>(&componentMarker);
        return 0;
    }

  private:
    const tq::TargetInfoEntry* entries_;
    uint32_t count_;
    bool firstIsNull_;
};

}  // namespace

TEST_EXPORT int testMakeCalls() { return makeCalls; }
TEST_EXPORT int testFactoriesAlive() { return factoriesAlive; }
TEST_EXPORT void* testComponentMarker() { return &componentMarker; }

#if TEST_LIBRARY_KIND != 3
TEST_EXPORT void getJXModelVersion(uint32_t* major, uint32_t* minor, uint32_t* patch) {
    *major = 11;
    *minor = TEST_LIBRARY_KIND == 2 ? 9 : 8;
    *patch = TEST_LIBRARY_KIND == 2 ? 0 : 59;
}
#endif

#if TEST_LIBRARY_KIND != 4
TEST_EXPORT int32_t makeCpuFactory(const char* modelName, CoreModelFactory** factory,
                                   std::string* error) {
    ++makeCalls;
    const std::string name = modelName;
    if (name == "ZYL_QXEv8M") {
        *factory = new TestFactory(kCoreEntries, 2);
    } else if (name == "DebugAccessPort") {
        *factory = new TestFactory(&kPortEntry, 1);
    } else if (name == "empty") {
        *factory = new TestFactory(nullptr, 0);
    } else if (name == "holes") {
        *factory = new TestFactory(kCoreEntries, 2, true);
    } else if (name == "fail-empty") {
        return 1;
    } else if (name == "fail-text") {
        *error = "no such model\n";
        return 5;
    } else if (name != "null") {
        *error = "unknown\n";
        return 3;
    }
    return 0;
}
#endif
