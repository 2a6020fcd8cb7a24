// The resource add-on: groups and ids, and how read and write results are normalised so each
// resource keeps its place whatever its delegate did.
#include <gtest/gtest.h>

#include "debug/orvi/services/OrviInstanceResource.h"
#include "tests/orvi_services/ServiceTestHost.h"

using namespace orvi::r0master;
using orvi::r0master::test::TestServiceHost;

namespace {

// What a register's read delegate does: its behaviour is picked per resource by its format text.
OrviErrorCode readRegister(void* model, const ResourceInfo& info, ResourceReadResult& out);
OrviErrorCode writeRegister(void* model, const ResourceInfo& info, const ResourceWriteValue& value);

class ResourceBench : public ::testing::Test {
  protected:
    OrviResource& add(const std::string& type, const std::string& name, uint64_t bitWidth,
                      const std::string& behaviour = "") {
        OrviResource& r = resources.addResource(type, name, "");
        r.bitWidth = bitWidth;
        r.format = behaviour;
        r.readDelegate = ResourceReadDelegate(this, &readRegister);
        r.writeDelegate = ResourceWriteDelegate(this, &writeRegister);
        return r;
    }

    TestServiceHost host;
    OrviInstanceResource resources{&host};

  public:
    std::vector<std::string> writes;
};

OrviErrorCode readRegister(void*, const ResourceInfo& info, ResourceReadResult& out) {
    const std::string& b = info.format;
    if (info.type == "string") {
        if (b != "none") out.strings.push_back("s" + std::to_string(info.rscId));
        if (b == "extra") out.strings.push_back("junk");
        return b == "fail" ? E_error_reading_resource : E_ok;
    }
    uint64_t words = resourceWordCount(info.bitWidth);
    if (b == "three") words = 3;
    for (uint64_t i = 0; i < words; ++i) out.data.push_back(0x100 * info.rscId + i + 1);
    if (b == "undefined") out.undefinedBits.push_back(0xff);
    if (b == "fail") return E_error_reading_resource;
    return E_ok;
}

OrviErrorCode writeRegister(void* model, const ResourceInfo& info,
                            const ResourceWriteValue& value) {
    auto* bench = static_cast<ResourceBench*>(model);
    if (value.string)
        bench->writes.push_back(info.name + "=" + *value.string);
    else if (value.data)
        bench->writes.push_back(info.name + "=" + std::to_string(value.data[0]));
    else
        bench->writes.push_back(info.name);
    return info.format == "fail" ? E_error_writing_read_only_resource : E_ok;
}

TEST_F(ResourceBench, GroupsHandOutIdsAndSubIds) {
    EXPECT_THROW(resources.addResource("", "r", ""), OrviInternalError);
    resources.beginResourceGroup("Core regs", "the core", 100);
    add("", "2nd reg.x", 32);
    add("", "b", 32);
    add("", "c", 32);
    resources.beginResourceGroup("Params", "", ResourceInfo::kNone, "P");
    add("string", "name", 0);
    resources.beginResourceGroup("Core regs", "changed", 7);
    add("", "d", 8);
    resources.setTag(4, "hidden");

    EXPECT_EQ(resources.getResourceInfo(0)->cname, "_2nd_reg_x");
    std::vector<uint64_t> subIds;
    for (uint64_t id = 0; id < 5; ++id) subIds.push_back(resources.getResourceInfo(id)->subRscId);
    EXPECT_EQ(subIds, (std::vector<uint64_t>{100, 101, 102, ResourceInfo::kNone, 7}));
    EXPECT_EQ(resources.getResourceInfo(5), nullptr);

    EXPECT_EQ(host.call("resource_getListOfResourceGroups").json(),
              "[{\"name\":\"Core regs\",\"cname\":\"Core_regs\",\"descr\":\"the "
              "core\",\"resourceList\":[0,1,2,4]},"
              "{\"name\":\"Params\",\"cname\":\"P\",\"resourceList\":[3]}]");
    EXPECT_EQ(host.call("resource_getList", "{rscId:4}").json(),
              "[{\"rscId\":4,\"name\":\"d\",\"cname\":\"d\",\"bitWidth\":8,\"subRscId\":7,"
              "\"tags\":{\"hidden\":true}}]");
    struct Case {
        const char* params;
        const char* answer;
    } cases[] = {
        {"{rscId:3,group:'Core regs'}", "[]"},
        {"{group:'Params'}",
         "[{\"rscId\":3,\"name\":\"name\",\"cname\":\"name\",\"bitWidth\":0,\"type\":\"string\"}]"},
        {"{group:'Nope'}", "error 0xE114: Unknown resource group."},
        {"{rscId:10,group:'Nope'}", "error 0xE101: Unknown resource id."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host.call("resource_getList", c.params).json(), c.answer) << c.params;
    EXPECT_EQ(host.call("resource_getList").json().substr(0, 12), "[{\"rscId\":0,");
}

TEST_F(ResourceBench, ReadGivesEachResourceExactlyItsShare) {
    resources.beginResourceGroup("g", "");
    add("", "r32", 32);                 // 0
    add("", "r65", 65);                 // 1
    add("noValue", "nv", 0);            // 2
    add("", "bad", 32, "fail");         // 3
    add("", "greedy", 64, "three");     // 4
    add("string", "s", 0);              // 5
    add("string", "s2", 0, "none");     // 6
    add("string", "s3", 0, "extra");    // 7
    add("", "undef", 64, "undefined");  // 8
    add("string", "sbad", 0, "fail");   // 9

    EXPECT_EQ(host.call("resource_read", "{rscIds:[]}").json(), "{\"data\":[]}");
    struct Case {
        const char* ids;
        const char* answer;
    } cases[] = {
        {"[1]", "{\"data\":[257,258]}"},
        {"[2]", "{\"data\":[]}"},
        {"[0,0]", "{\"data\":[1,1]}"},
        // A failing read leaves a zero word and the (id, code) pair; the next keeps its place.
        {"[3,0]", "{\"data\":[0,1],\"error\":[3,57657]}"},
        {"[4,0]", "{\"data\":[1025,1]}"},
        {"[5,6,7,9]", "{\"data\":[],\"strings\":[\"s5\",\"\",\"s7\",\"\"],\"error\":[9,57657]}"},
        // Undefined bits run parallel to data from the first resource that reports them.
        {"[0,1,8,0]", "{\"data\":[1,257,258,2049,1],\"undefinedBits\":[0,0,0,255,0]}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host.call("resource_read", std::string("{rscIds:") + c.ids + "}").json(),
                  c.answer)
            << c.ids;
    EXPECT_EQ(host.call("resource_read", "{rscIds:[0,10]}").json(),
              "error 0xE101: Unknown resource id.");
}

TEST_F(ResourceBench, WriteTakesDataAndStringsInOrder) {
    resources.beginResourceGroup("g", "");
    add("", "a", 32);           // 0
    add("", "b", 32);           // 1
    add("string", "s", 0);      // 2
    add("noValue", "nv", 64);   // 3
    add("", "ro", 65, "fail");  // 4

    EXPECT_EQ(
        host.call("resource_write", "{rscIds:[0,2,3,4,1],data:[10,99,40,41,11],strings:['x']}")
            .json(),
        "{\"error\":[4,57656]}");
    EXPECT_EQ(writes, (std::vector<std::string>{"a=10", "s=x", "nv", "ro=40", "b=11"}));
    EXPECT_EQ(host.stateChanges, 5);

    writes.clear();
    EXPECT_EQ(host.call("resource_write", "{rscIds:[0,1],data:[1]}").json(),
              "error 0xE102: Not enough data for specified resources.");
    EXPECT_EQ(writes, std::vector<std::string>{"a=1"});
    EXPECT_EQ(host.call("resource_write", "{rscIds:[2],data:[]}").json(),
              "error 0xE102: Not enough strings for specified resources.");
    EXPECT_EQ(host.call("resource_write", "{rscIds:[7],data:[]}").json(),
              "error 0xE101: Unknown resource id.");
    EXPECT_EQ(host.call("resource_write", "{rscIds:[0]}").json(),
              "error 0xE11A: Missing mandatory argument.");
    // A noValue resource still takes its words: the next register finds none.
    EXPECT_EQ(host.call("resource_write", "{rscIds:[3,0],data:[5]}").json(),
              "error 0xE102: Not enough data for specified resources.");
}

TEST_F(ResourceBench, DefaultDelegatesAnswerNotImplemented) {
    resources.beginResourceGroup("g", "");
    resources.addResource("", "plain", "").bitWidth = 16;
    EXPECT_EQ(host.call("resource_read", "{rscIds:[0]}").json(),
              "{\"data\":[0],\"error\":[0,57659]}");
    EXPECT_EQ(host.call("resource_write", "{rscIds:[0],data:[1]}").json(), "{\"error\":[0,57659]}");
}

}  // namespace
