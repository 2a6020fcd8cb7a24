// The library side of Orvi plug-ins: a library built on OrviCConnection, loaded through
// plugin_load, reached by the host through the channel functions the connection registered.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "debug/orvi/OrviPluginLibrarySide.h"
#include "tests/orvi_hub/HubTestSupport.h"

using namespace hubtest;

namespace {

// The same file opened once more: the loader shares the plug-in's state with this handle.
struct FactoryLibrary {
    FactoryLibrary() {
        handle = dlopen(QN_HUB_FACTORY_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(handle, nullptr) << "plug-in not loaded";
    }
    ~FactoryLibrary() {
        if (handle) dlclose(handle);
    }
    template <class F>
    F get(const char* name) {
        return reinterpret_cast<F>(dlsym(handle, name));
    }
    void* handle;
};

OrviErrorCode obtainCode(OrviGlobalInstance& g, uint64_t instId, const std::string& name) {
    try {
        g.obtainInterface(instId, name);
    } catch (const OrviErrorException& e) {
        return e.code;
    }
    return E_ok;
}

}  // namespace

TEST(OrviPluginLibrarySide, RoundTripThroughTheHost) {
    OrviGlobalInstance g;
    OrviInstance c(&g, "test.client", OrviInstance::kThrowOnError);
    std::vector<InstanceInfo> instances;
    c.getThrowingCallAdapter().plugin_load(QN_HUB_FACTORY_PLUGIN, instances);
    ASSERT_EQ(instances.size(), 1u);
    EXPECT_EQ(instances[0].instName, "factory.plugin.one");
    const uint64_t id = instances[0].instId;

    FactoryLibrary lib;
    ASSERT_NE(lib.handle, nullptr);
    // The registration answer came back through the channel's message function.
    EXPECT_EQ(lib.get<size_t (*)()>("orviHubFactoryPluginReceived")(), 1u);

    // Native interfaces: the receiver's result reaches the host; its errors become codes.
    void* receiver = lib.get<void* (*)()>("orviHubFactoryPluginReceiver")();
    EXPECT_EQ(g.obtainInterface(id, "receiver"), receiver);
    EXPECT_EQ(lib.get<uint64_t (*)()>("orviHubFactoryPluginLastInstId")(), id);
    struct Case {
        const char* name;
        OrviErrorCode code;
    } cases[] = {
        {"other", E_function_not_supported_by_instance},
        {"plain", E_internal_error},  // a non-Orvi exception does not cross the boundary
    };
    for (const Case& k : cases) EXPECT_EQ(obtainCode(g, id, k.name), k.code) << k.name;

    // The host's code passes back unchanged (this thread has no message queue).
    EXPECT_EQ(lib.get<int32_t (*)()>("orviHubFactoryPluginProcess")(),
              g.processAsyncMessages(false));

    // Unregistering the channel removes its instance; a second time the host's code is thrown.
    auto unregister = lib.get<int32_t (*)()>("orviHubFactoryPluginUnregister");
    EXPECT_EQ(unregister(), E_ok);
    EXPECT_EQ(obtainCode(g, id, "receiver"), E_unknown_instance_id);
    EXPECT_NE(unregister(), E_ok);
}

TEST(OrviPluginLibrarySide, ChannelFunctionsRefuseNullArguments) {
    struct Null : OrviInterface {
        OrviErrorCode orviHandleMessage(const uint64_t*) override { return E_ok; }
        void* obtainInterface(uint64_t, const std::string&) override { return this; }
    } sink;
    void* out = &sink;
    EXPECT_EQ(OrviCConnection::receiverMessage(nullptr, nullptr), E_invalid_context);
    EXPECT_EQ(OrviCConnection::receiverInterface(nullptr, 1, "x", &out), E_invalid_context);
    EXPECT_EQ(out, nullptr);  // preset before the context test
    EXPECT_EQ(OrviCConnection::receiverInterface(&sink, 1, "x", &out), E_ok);
    EXPECT_EQ(out, &sink);
}
