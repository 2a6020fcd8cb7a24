#include <dlfcn.h>
#include <gtest/gtest.h>

#include "framework/tq/trace/FunctionTrace.h"
#include "host/InterfaceRegistry.h"

using namespace functiontrace;

namespace {

// An object that answers its registry, as a component does.
struct Owner : ksnapi::CAInterface {
    ksnapi::CAInterfaceRegistry registry{"owner", true};
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t rev,
                                         ksnapi::if_rev_t* out) override {
        return registry.ObtainInterface(name, rev, out);
    }
};

}  // namespace

TEST(FunctionTrace, LevelsOnEntryAndExit) {
    Owner owner;
    disconnectIndentation();
    connectIndentation(&owner);
    EXPECT_EQ(adjustIndentation(+1), 0u);
    EXPECT_EQ(adjustIndentation(-1), 0u);
    EXPECT_EQ(adjustIndentation(+1), 0u);
    EXPECT_EQ(adjustIndentation(-3), 0u);
    adjustIndentation(+2);
    EXPECT_EQ(indentationText(0, 0), "    ");
    EXPECT_EQ(indentationText(0, 1), "      ");
    EXPECT_EQ(indentationText(0, -5), "");
    EXPECT_EQ(indentationText(+1, 0), "    ");  // the level before the entry
    EXPECT_EQ(adjustIndentation(0), 3u);
    adjustIndentation(-3);
    disconnectIndentation();
}

TEST(FunctionTrace, ModulesConnectedThroughOneRegistryShareTheLevel) {
    Owner owner;
    disconnectIndentation();
    connectIndentation(&owner);
    auto* data = static_cast<CAGlobalIndentationData*>(
        owner.ObtainInterface(kIndentationInterfaceName, 0, nullptr));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->ObtainInterface("anything", 0, nullptr), nullptr);

    // Another module finds the published data and raises the level this module indents by.
    disconnectIndentation();
    CAGlobalIndentationData* before = data;
    connectIndentation(&owner);
    EXPECT_EQ(static_cast<CAGlobalIndentationData*>(
                  owner.ObtainInterface(kIndentationInterfaceName, 0, nullptr)),
              before);
    data->level = 2;
    EXPECT_EQ(indentationText(0, 0), "    ");
    connectIndentation(nullptr);  // already connected: nothing changes
    EXPECT_EQ(adjustIndentation(0), 2u);
    data->level = 0;
    disconnectIndentation();

    // An object offering neither the data nor a registry: the module counts on its own.
    connectIndentation(nullptr);
    EXPECT_EQ(adjustIndentation(+1), 0u);
    EXPECT_EQ(adjustIndentation(-1), 0u);
    disconnectIndentation();
}
