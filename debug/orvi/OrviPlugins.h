#pragma once
// Orvi plug-ins: shared libraries that bring their own Orvi instances into the process. The
// host hands a library's entry point "orviInitPlugin" a table of plain host functions; the
// library registers channels described by plain functions. No object crosses the boundary.
#include <cstdint>
#include <memory>
#include <string>

#include "debug/orvi/OrviChannelRegistry.h"
#include "protocol/orvi/OrviInterface.h"

namespace orvi {
namespace r0master {
class OrviGlobalInstance;
class OrviSharedLibrary;
}  // namespace r0master

namespace impl {

using OrviCMessageFunction = int32_t (*)(void* context, const uint64_t* message);
using OrviCInterfaceFunction = int32_t (*)(void* context, uint64_t instId,
                                           const char* interfaceName, void** out);

// What a library passes to registerChannel: five 64-bit words.
struct OrviCChannelInfo {
    uint64_t reserved;
    OrviCMessageFunction messageFunction;
    void* messageContext;
    OrviCInterfaceFunction interfaceFunction;
    void* interfaceContext;
};

// What the host passes to "orviInitPlugin": seven 64-bit words, valid for the call only.
struct OrviCConnectionTable {
    uint64_t reserved;
    void* context;
    int32_t (*registerChannel)(void* context, const OrviCChannelInfo* info, uint64_t* channelId);
    int32_t (*unregisterChannel)(void* context, uint64_t channelId);
    int32_t (*handleMessage)(void* context, const uint64_t* message);
    int32_t (*obtainInterface)(void* context, uint64_t instId, const char* interfaceName,
                               void** out);
    int32_t (*processAsyncMessages)(void* context, bool wait);
};
static_assert(sizeof(OrviCChannelInfo) == 5 * 8, "five words");
static_assert(sizeof(OrviCConnectionTable) == 7 * 8, "seven words");

using OrviInitPluginFunction = void (*)(const OrviCConnectionTable* table);

// A channel served by a library's functions.
class OrviCChannel : public ChannelEntry, public r0master::OrviInterface {
  public:
    static constexpr const char* kNoNativeInterfaces =
        "Instance does not support native interfaces";

    explicit OrviCChannel(const OrviCChannelInfo& info)
        : messageFunction_(info.messageFunction),
          messageContext_(info.messageContext),
          interfaceFunction_(info.interfaceFunction),
          interfaceContext_(info.interfaceContext) {}
    r0master::OrviInterface* getReceiver() override { return this; }
    r0master::OrviErrorCode orviHandleMessage(const uint64_t* message) override;
    void* obtainInterface(uint64_t instId, const std::string& interfaceName) override;

  private:
    OrviCMessageFunction messageFunction_;
    void* messageContext_;
    OrviCInterfaceFunction interfaceFunction_;
    void* interfaceContext_;
};

// One loaded library; destroying it unloads the library.
class DynamicallyLoadedPlugin {
  public:
    static constexpr const char* kEntryPoint = "orviInitPlugin";
    static constexpr const char* kInvalidEntryPoint = "Invalid plugin entry point";

    // Loads the library and runs its entry point; fails by exception.
    DynamicallyLoadedPlugin(r0master::OrviGlobalInstance& global, const std::string& path);
    ~DynamicallyLoadedPlugin();
    DynamicallyLoadedPlugin(const DynamicallyLoadedPlugin&) = delete;
    DynamicallyLoadedPlugin& operator=(const DynamicallyLoadedPlugin&) = delete;

    const std::string& getPath() const { return path_; }

    // The host functions of the table.
    static int32_t hostRegisterChannel(void* context, const OrviCChannelInfo* info,
                                       uint64_t* channelId);
    static int32_t hostUnregisterChannel(void* context, uint64_t channelId);
    static int32_t hostHandleMessage(void* context, const uint64_t* message);
    static int32_t hostObtainInterface(void* context, uint64_t instId, const char* interfaceName,
                                       void** out);
    static int32_t hostProcessAsyncMessages(void* context, bool wait);

  private:
    std::string path_;
    std::unique_ptr<r0master::OrviSharedLibrary> library_;
    r0master::OrviGlobalInstance* global_;
};

}  // namespace impl
}  // namespace orvi
