// The plug-in factory of the library side: loaded through plugin_load, asked for its
// parameters and to instantiate through the host's typed client calls, as the plug-in
// manager does.
#include <gtest/gtest.h>

#include "debug/orvi/OrviPluginFactory.h"
#include "tests/orvi_hub/HubTestSupport.h"

using namespace hubtest;

namespace {

struct Loaded {
    Loaded() {
        testing::internal::CaptureStdout();
        client.reset(new OrviInstance(&g, "test.manager", OrviInstance::kThrowOnError));
        client->getThrowingCallAdapter().plugin_load(QN_HUB_PLUGIN_WITH_FACTORY, factories);
        testing::internal::GetCapturedStdout();
    }
    OrviCallAdapter& calls() { return client->getNonThrowingCallAdapter(); }
    // plugin_instantiate with the values; the result's success and its errors' texts.
    std::pair<bool, std::vector<std::string>> instantiate(
        const std::string& name, const std::vector<OrviInstantiationParameterArgument>& values) {
        bool success = false;
        OrviValue list;
        EXPECT_EQ(calls().plugin_instantiate(factories.at(0).instId, name, values, success, list),
                  E_ok);
        std::vector<std::string> errors;
        OrviU64JsonReader reader(list);
        OrviU64JsonArrayReader array = reader.openArray();
        while (array.nextElement()) {
            OrviU64JsonReader element = array.reader().nextValueReader();
            OrviValueMap e;
            readObjectMap(element, e);
            errors.push_back(
                e["severity"].toString() + "/" + e["code"].toString() + "/" +
                (e.count("parameterName") ? e["parameterName"].toString() : std::string()) + ": " +
                e["message"].toString());
        }
        return {success, errors};
    }
    OrviValueMap properties(const std::string& name) {
        std::vector<InstanceInfo> found;
        calls().instanceRegistry_getList(name, found);
        OrviValueMap out;
        if (found.size() != 1) return out;
        OrviRequest r;
        r.beginRequest("instance_getProperties", found[0].instId);
        if (!client->sendRequestAndWait(r, false)) return out;
        OrviU64JsonReader reader = r.resultReader();
        readObjectMap(reader, out);
        return out;
    }

    OrviGlobalInstance g;
    std::unique_ptr<OrviInstance> client;
    std::vector<InstanceInfo> factories;
};

OrviInstantiationParameterArgument value(const std::string& name, const OrviValue& v) {
    OrviInstantiationParameterArgument p;
    p.name = name;
    p.value = v;
    return p;
}
std::string json(const OrviValue& v) {
    size_t n = 0;
    const uint64_t* w = v.getU64JsonDataForObjectOrArray(n);
    return u64JsonToJsonString(w, n);
}
OrviValue words(std::vector<uint64_t> w) {
    OrviValue v;
    v.setU64Array(w);
    return v;
}

TEST(OrviPluginFactory, RegistersItsFactoryInstance) {
    Loaded p;
    ASSERT_EQ(p.factories.size(), 1u);
    EXPECT_EQ(p.factories[0].instName, "framework.plugin.HubCounterFactory");
    OrviValueMap props = p.properties("framework.plugin.HubCounterFactory");
    EXPECT_EQ(props["componentType"].toString(), "OrviPluginFactory");

    // What the plug-in manager asks first.
    bool supported = false;
    std::vector<OrviFunctionSupportQuery> query{{"plugin_instantiate", {}}};
    ASSERT_EQ(p.calls().instance_checkFunctionSupport(p.factories[0].instId, query, supported),
              E_ok);
    EXPECT_TRUE(supported);
    query[0].args = {"instName", "paramValues"};
    ASSERT_EQ(p.calls().instance_checkFunctionSupport(p.factories[0].instId, query, supported),
              E_ok);
    EXPECT_TRUE(supported);

    OrviValue info;
    ASSERT_EQ(p.calls().plugin_getInstantiationParameterInfo(p.factories[0].instId, info), E_ok);
    EXPECT_EQ(
        json(info),
        "[{name:\"step\", cname:\"step\", bitWidth:32 /*0x20u*/, parameterInfo:{defaultData:[1], "
        "max:[100 /*0x64u*/]}}, {name:\"label\", cname:\"label\", bitWidth:64 /*0x40u*/, "
        "type:\"string\", "
        "parameterInfo:{defaultString:\"counter\"}}]");
}

TEST(OrviPluginFactory, InstantiatesWithValidatedValues) {
    Loaded p;
    // Named by the request, one value given: the other takes its default.
    auto named = p.instantiate("one", {value("step", words({5}))});
    EXPECT_TRUE(named.first);
    EXPECT_TRUE(named.second.empty());
    OrviValueMap one = p.properties("client.plugin.one");
    EXPECT_EQ(one["param.step"].toU64(), 5u);
    EXPECT_EQ(one["param.label"].toString(), "counter");
    EXPECT_EQ(one["nameSource"].toU64(), 2u);

    // No name: the default, the plug-in's name.
    EXPECT_TRUE(p.instantiate("", {}).first);
    EXPECT_EQ(p.properties("client.plugin.HubCounter")["nameSource"].toU64(), 3u);

    struct Case {
        const char* name;
        std::vector<OrviInstantiationParameterArgument> values;
        std::string error;
    } cases[] = {
        {"bad1",
         {value("nope", OrviValue("x"))},
         "error/error_unknown_parameter/nope: Cannot set unknown parameter \"nope\""},
        {"bad2",
         {value("label", words({1}))},
         "error/error_parameter_type_mismatch/label: Expected string value"},
        {"refuse", {}, "error/error_general_error/: refused by the plug-in"},
        {"crash", {}, "error/error_general_error/: Internal error while instantiating plugin"},
    };
    for (const Case& c : cases) {
        auto r = p.instantiate(c.name, c.values);
        EXPECT_FALSE(r.first) << c.name;
        EXPECT_EQ(r.second, std::vector<std::string>{c.error}) << c.name;
    }
    // A value that fails validation makes no instance.
    EXPECT_TRUE(p.properties("client.plugin.bad1").empty());

    // An out-of-range value is reported, and the instance is not made either.
    auto high = p.instantiate("high", {value("step", words({101}))});
    EXPECT_FALSE(high.first);
    EXPECT_TRUE(p.properties("client.plugin.high").empty());
}

TEST(OrviPluginFactory, DescribesInstantiateWithItsNames) {
    EXPECT_EQ(
        OrviPluginFactory::instantiateDescription("Trace", "Trace"),
        "{descr:'Instantiate an instance of the Trace plugin',args:{  instName:{type:'String', "
        "descr:'Used "
        "to construct the instance name for the new instance. Instance name will be "
        "\"client.plugin<instName>\"',defval:'Trace', optional:true},  paramValues:{type:'Array', "
        "descr:'Instantiation parameter values'}},retval:{type:'InstantiationResult', "
        "descr:'Indicates "
        "success of and errors/warnings that occurred during plugin instantiation.'}}");
    Loaded p;
    OrviRequest r;
    r.beginRequest("instance_getFunctionInfo", p.factories.at(0).instId);
    r.params().addMember(OrviU64JsonKey("prefix"), std::string("plugin_instantiate"));
    ASSERT_TRUE(p.client->sendRequestAndWait(r, false)) << p.client->getLastErrorMessage();
    OrviU64JsonReader reader = r.resultReader();
    OrviValueMap functions;
    readObjectMap(reader, functions);
    ASSERT_EQ(functions.count("plugin_instantiate"), 1u);
    EXPECT_NE(json(functions["plugin_instantiate"]).find("HubCounter plugin"), std::string::npos);
}

}  // namespace
