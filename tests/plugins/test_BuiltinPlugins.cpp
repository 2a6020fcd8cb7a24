// The plug-ins compiled into the program: their factories, parameter tables and the factory
// hand-over to a simulation component.
#include <gtest/gtest.h>

#include <memory>

#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/plugin/BuiltinPlugins.h"
#include "framework/tq/plugin/PluginLibrary.h"

class InstPrefetchPluginInterface {
  public:
    virtual ~InstPrefetchPluginInterface() = default;
};
class DataPrefetchPluginInterface {
  public:
    virtual ~DataPrefetchPluginInterface() = default;
    std::string name;
    DataPrefetchFactoryPlugin::ParameterValues values;
};

namespace {

struct Row {
    uint32_t id;
    const char* name;
    uint32_t type;
    int64_t min, max, def;
    const char* defString;
    const char* description;
};

void expectTable(tq::BuiltinPluginFactory& factory, const std::vector<Row>& rows) {
    ASSERT_EQ(factory.GetNumberOfParameters(), rows.size());
    std::vector<ksnapi::SKIVParameterInfo_t> infos(rows.size() + 1);
    EXPECT_EQ(factory.GetParameterInfos(infos.data()), 0u);
    EXPECT_EQ(infos[rows.size()].id, 0u) << "wrote past its parameters";
    EXPECT_EQ(factory.GetParameterInfos(nullptr), 3u);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(infos[i].id, rows[i].id);
        EXPECT_STREQ(infos[i].name, rows[i].name);
        EXPECT_EQ(infos[i].dataType, rows[i].type);
        EXPECT_EQ(infos[i].isRunTime, 0u);
        EXPECT_EQ(infos[i].minValue, rows[i].min);
        EXPECT_EQ(infos[i].maxValue, rows[i].max);
        EXPECT_EQ(infos[i].defaultValue, rows[i].def);
        EXPECT_STREQ(infos[i].defaultString, rows[i].defString);
        EXPECT_STREQ(infos[i].description, rows[i].description);
    }
}

}  // namespace

TEST(BuiltinPlugins, ParameterTables) {
    expectTable(
        SKIVIPCRemoteConnection::pluginFactory(),
        {
            {0, "enable_remote_skiv", 2, 0, 1, 0, "", "Allow connections from remote hosts"},
            {1, "listen_address", 1, 0, 0, 0, "127.0.0.1",
             "Network address the server should listen on if enable_remote_skiv is set "
             "(\"127.0.0.1\" by default)"},
            {2, "port", 3, 1, 65535, 31627, "",
             "TCP port the server should listen on if enable_remote_skiv is set (31627 by "
             "default)"},
            {3, "range", 3, 0, 100, 0, "",
             "If requested port is not avaliable, search for next avaliable port in "
             "range: [port:port+range] (0 by default, only try specified port)"},
        });
    expectTable(tq::instPrefetchPluginFactory(), {});
    expectTable(tq::dataPrefetchPluginFactory(),
                {
                    {9973, "history_length", 3, 1, 63, 12, "", "Length of history to maintain"},
                    {9976, "history_threshold", 3, 1, 63, 3, "",
                     "Number of historic misses before issuing pf"},
                    {9974, "lfb_entries", 3, 1, 1024, 8, "", "Number of access streams to track"},
                    {9975, "pf_count", 3, 1, 1024, 4, "", "Number of prefetch streams available"},
                    {9979, "pf_tracker_count", 3, 1, 1024, 100, "",
                     "Number of prefetches tracked for utility measurement"},
                    {9980, "pf_initial_number", 3, 1, 1024, 4, "",
                     "Initial number of prefetches to issue for new stream"},
                    {9977, "mbs_expire", 3, 1, 1024, 256, "",
                     "Lifetime for unused potential stride detection"},
                    {9978, "prefetch_all_levels", 2, 1, 0, 0, "", "Prefetch to all cache levels"},
                    {0, "cluster", 3, 0, 7, 0, "", "Cluster number to bind to"},
                    {1, "subcluster", 3, 0, 7, 0, "", "Subcluster number to bind to"},
                    {2, "cores", 3, 0, 65535, 65535, "", "Bitmap of cores to bind to"},
                });
    expectTable(tq::cpiPerClassPluginFactory(),
                {{0, "cpi_file", 1, 0, 0, 0, "",
                  "A file path to the CPI file to be used for this simulation"}});
}

TEST(BuiltinPlugins, FactoriesAnswerTheirInterfacesAndTypes) {
    struct Case {
        const char* builtin;
        const char* type;
    };
    const Case cases[] = {{"SKIVIPCRemoteConnection", "REMOTE_CONNECTION"},
                          {"InstPrefetch", "InstPrefetch"},
                          {"DataPrefetch", "DataPrefetch"},
                          {"CPIPerClass", "CPI"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.builtin);
        ksnapi::CAInterface* root = findBuiltinEntryPoint(c.builtin)();
        ksnapi::if_rev_t revision = 99;
        EXPECT_EQ(root->ObtainInterface("PluginFactory0", 0, &revision), root);
        EXPECT_EQ(revision, 1u);
        EXPECT_EQ(root->ObtainInterface("PluginFactory0", 1, &revision), root);
        EXPECT_EQ(root->ObtainInterface("PluginFactory0", 2, nullptr), nullptr);
        EXPECT_EQ(root->ObtainInterface("ksnapi.CAInterface", 0, &revision), root);
        EXPECT_EQ(revision, 0u);
        EXPECT_EQ(root->ObtainInterface("ksnapi.CAInterface", 1, nullptr), nullptr);
        EXPECT_EQ(root->ObtainInterface("PluginInstance0", 0, nullptr), nullptr);
        EXPECT_STREQ(static_cast<PXT::v1::PluginFactory*>(root)->GetType(), c.type);
    }
}

namespace {

PXT::v0::PluginInstance* instantiate(tq::BuiltinPluginFactory& factory, const char* name,
                                     std::vector<ksnapi::SKIVParameterValue_t> values) {
    ksnapi::CAInterface* created = factory.Instantiate(name, uint32_t(values.size()),
                                                       values.empty() ? nullptr : values.data());
    if (!created) return nullptr;
    return static_cast<PXT::v0::PluginInstance*>(
        created->ObtainInterface("PluginInstance0", 0, nullptr));
}

}  // namespace

TEST(BuiltinPlugins, InstancesKeepNamesAndValues) {
    PXT::v0::PluginInstance* inst =
        instantiate(tq::instPrefetchPluginFactory(), "InstPrefetch.InstPrefetch", {});
    ASSERT_NE(inst, nullptr);
    EXPECT_STREQ(inst->GetName(), "InstPrefetch.InstPrefetch");
    ksnapi::if_rev_t revision = 9;
    EXPECT_EQ(inst->ObtainInterface("ksnapi.CAInterface", 0, &revision), inst);
    EXPECT_EQ(revision, 0u);
    EXPECT_EQ(inst->ObtainInterface("PluginInstance0", 1, nullptr), nullptr);
    EXPECT_EQ(inst->ObtainInterface("PluginFactory0", 0, nullptr), nullptr);
    inst->Release();

    PXT::v0::PluginInstance* data =
        instantiate(tq::dataPrefetchPluginFactory(), "DataPrefetch.DataPrefetch",
                    {ksnapi::SKIVParameterValue_t(1, 3, 4), ksnapi::SKIVParameterValue_t(1, 3, 6),
                     ksnapi::SKIVParameterValue_t(777, 1, 0, "kept")});
    ASSERT_NE(data, nullptr);
    auto* plugin = dynamic_cast<DataPrefetchFactoryPlugin*>(data);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->pluginName(), "DataPrefetch.DataPrefetch");
    ASSERT_EQ(plugin->parameterValues().size(), 2u);
    EXPECT_EQ(plugin->parameterValues().at(1).intValue, 6);
    EXPECT_STREQ(plugin->parameterValues().at(777).stringValue, "kept");

    // The working object comes from its area's maker; without one there is none.
    EXPECT_EQ(plugin->create(), nullptr);
    DataPrefetchFactoryPlugin::setPluginMaker(
        [](const std::string& name, const DataPrefetchFactoryPlugin::ParameterValues& values) {
            auto* made = new DataPrefetchPluginInterface;
            made->name = name;
            made->values = values;
            return made;
        });
    std::unique_ptr<DataPrefetchPluginInterface> made(plugin->create());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name, "DataPrefetch.DataPrefetch");
    EXPECT_EQ(made->values.at(1).intValue, 6);
    DataPrefetchFactoryPlugin::setPluginMaker(nullptr);
    data->Release();

    // The server's instance is the server area's; until it installs its maker none is made.
    EXPECT_EQ(SKIVIPCRemoteConnection::pluginFactory().Instantiate("REMOTE_CONNECTION.SKIVServer",
                                                                   0, nullptr),
              nullptr);
}

namespace {

// A simulation component that accepts (or refuses) a data prefetch factory.
class PrefetchComponent : public tq::FactoryPluginInterface<DataPrefetchPluginInterface> {
  public:
    explicit PrefetchComponent(bool answers, bool accepts) : answers_(answers), accepts_(accepts) {}
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t*) override {
        if (answers_ && std::string(name) == "DataPrefetchPluginInterface" && minRevision == 0)
            return this;
        return nullptr;
    }
    bool registerFactory(Factory* factory, uint32_t major, uint32_t minor,
                         uint32_t patch) override {
        received = factory;
        version = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
        return accepts_;
    }
    Factory* received = nullptr;
    std::string version;

  private:
    bool answers_;
    bool accepts_;
};

struct Simulation {
    tq::SimpleComponentRegistry components{nullptr};
    ksnapi::CAInterfaceRegistry registry{"simulation", false};
    explicit Simulation(ksnapi::CAInterface* prefetch) {
        if (prefetch) components.registerComponent("DataPrefetchPluginInterface", prefetch);
        registry.RegisterInterface("tq.ComponentRegistry", 0, &components);
    }
};

}  // namespace

TEST(BuiltinPlugins, FactoryPluginsRegisterWithTheirComponent) {
    PXT::v0::PluginInstance* data =
        instantiate(tq::dataPrefetchPluginFactory(), "DataPrefetch.DataPrefetch", {});
    ASSERT_NE(data, nullptr);
    const std::string prefix = "DataPrefetch.DataPrefetch: ERROR - ";

    struct Case {
        bool present, answers, accepts;
        uint32_t status;
        std::string error;
    };
    const Case cases[] = {
        {false, false, false, 0, ""},
        {true, false, false, 1,
         prefix + "Simulation DataPrefetchPluginInterface is not compatible\n"},
        {true, true, false, 1,
         prefix + "Failed to register factory through DataPrefetchPluginInterface\n"},
        {true, true, true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        PrefetchComponent component(c.answers, c.accepts);
        Simulation simulation(c.present ? &component : nullptr);
        testing::internal::CaptureStderr();
        EXPECT_EQ(data->RegisterSimulation(&simulation.registry), c.status);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error);
        if (c.accepts) {
            EXPECT_EQ(component.version, "11.8.59");
            EXPECT_EQ(
                component.received,
                static_cast<tq::FactoryPluginInterface<DataPrefetchPluginInterface>::Factory*>(
                    dynamic_cast<DataPrefetchFactoryPlugin*>(data)));
            EXPECT_EQ(component.received->getFactoryInfo(), 0u);
        }
    }

    testing::internal::CaptureStderr();
    EXPECT_EQ(data->RegisterSimulation(nullptr), 3u);
    ksnapi::CAInterfaceRegistry empty("empty", false);
    EXPECT_EQ(data->RegisterSimulation(&empty), 3u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              prefix + "NULL CAInterface simulation pointer registered\n" + prefix +
                  "Required simulation interface is not available\n");
    data->Release();
}
