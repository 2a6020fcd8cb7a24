// The function description table: every text parses, has its four members in order, and the
// texts given word for word are kept word for word.
#include <gtest/gtest.h>

#include <cstring>

#include "protocol/orvi/OrviFunctionDescriptions.h"
#include "protocol/orvi/OrviJsonParser.h"
#include "protocol/orvi/OrviU64JsonReader.h"
#include "protocol/orvi/OrviU64JsonWriter.h"

using namespace orvi::r0master;

namespace {

std::vector<std::string> memberNames(const char* json, OrviValueMap* members = nullptr) {
    OrviU64JsonWriter w;
    jsonTextToU64Json(json, w);
    OrviU64JsonReader r(w.data(), w.data() + w.size());
    OrviU64JsonObjectReader o = r.openObject();
    std::vector<std::string> names;
    std::string name;
    OrviValue value;
    while (o.nextMember(name, value)) {
        names.push_back(name);
        if (members) (*members)[name] = value;
    }
    return names;
}

TEST(OrviFunctionDescriptions, EveryTextHasItsFourMembersInOrder) {
    int nullResults = 0;
    const char* previous = nullptr;
    for (size_t i = 0; i < kOrviFunctionDescriptionCount; ++i) {
        const OrviFunctionDescriptionEntry& e = kOrviFunctionDescriptions[i];
        OrviValueMap members;
        EXPECT_EQ(memberNames(e.json, &members),
                  (std::vector<std::string>{"descr", "args", "errors", "retval"}))
            << i;
        OrviU64JsonReader retval(members["retval"]);
        OrviValueMap rv;
        readObjectMap(retval, rv);
        if (rv["type"].toString() == "Null") ++nullResults;
        if (e.name) {
            if (previous) {
                EXPECT_LT(std::strcmp(previous, e.name), 0) << e.name;
            }
            previous = e.name;
        }
    }
    EXPECT_EQ(nullResults, 33);
    EXPECT_STREQ(kOrviFunctionDescriptions[15].name, "eventStream_create");
    EXPECT_STREQ(kOrviFunctionDescriptions[22].name, "event_getEventSource");
    EXPECT_EQ(orviFunctionDescription::instance_ping, kOrviFunctionDescriptions[39].json);
}

// The four texts given word for word, as the debugger must see them.
TEST(OrviFunctionDescriptions, VerbatimTexts) {
    struct Case {
        const char* actual;
        const char* expected;
    } cases[] = {
        {orviFunctionDescription::instance_getFunctionInfo,
         R"({"descr":"Returns a list of all functions supported by a specific instance and their meta information, for example the description, the mandatory and optional arguments, and the type of the return value.","args":{"instId":{"descr":"Opaque number uniquely identifying the instance to query. Specifying the value 0 queries the list of functions supported by the global instance, for example instanceRegistry_registerInstance().","type":"NumberU64"},"prefix":{"descr":"Get FunctionInfo only for functions whose name starts with 'prefix'. If this argument is missing or empty, all supported functions are returned.","optional":true,"type":"String"}},"errors":["E_unknown_instance_id"],"retval":{"descr":"Object that maps function names onto FunctionInfo Objects. The map might be empty, for example if 'prefix' does not match any function.","type":"Map[String]FunctionInfo"}})"},
        {orviFunctionDescription::instance_ping,
         R"({"descr":"This function has no effect on the instance. It is intended to be a no-op.","args":{"instId":{"descr":"Opaque number uniquely identifying the target instance.","type":"NumberU64"},"payload":{"descr":"If present, this value is returned. If not present, Null is returned.","optional":true,"type":"Value"}},"errors":["E_unknown_instance_id"],"retval":{"descr":"If 'payload' is present, it is returned, else Null is returned.","type":"Value"}})"},
        {orviFunctionDescription::memory_getMemorySpaces,
         R"({"descr":"Gets a list of all memory spaces and their static information.","args":{"instId":{"descr":"Opaque number uniquely identifying the target instance.","type":"NumberU64"}},"errors":["E_unknown_instance_id"],"retval":{"descr":"List of MemorySpaceInfo Objects. Can be empty. If so, no memory can be read or written on this instance.","type":"MemorySpaceInfo[]"}})"},
        {orviFunctionDescription::debuggableState_setRequest,
         R"({"descr":"Sets or clears the debuggable-state-request flag in a specific instance. This flag is changed only by this function, and does not change spontaneously.","args":{"instId":{"descr":"Opaque number uniquely identifying the target instance.","type":"NumberU64"},"request":{"descr":"If missing or true, set the debuggable-state-request flag, that is, request to go into a debuggable state. If present and false, clear the debuggable-state-request flag, that is, resume normal execution. Default is true.","optional":true,"defval":true,"type":"Boolean"}},"errors":["E_unknown_instance_id"],"retval":{"descr":"Function has no return value.","type":"Null"}})"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.actual, c.expected);
}

}  // namespace
