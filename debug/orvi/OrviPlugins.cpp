#include "debug/orvi/OrviPlugins.h"

#include "debug/orvi/OrviGlobalInstance.h"
#include "debug/orvi/services/OrviCallerLocality.h"
#include "framework/tq/plugin/OrviSharedLibrary.h"
#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviMessage.h"
#include "protocol/orvi/OrviRequestContext.h"

namespace orvi {
namespace impl {

using namespace r0master;

OrviErrorCode OrviCChannel::orviHandleMessage(const uint64_t* message) {
    int32_t code = messageFunction_(messageContext_, message);
    if (code != E_ok) throw OrviErrorException(OrviErrorCode(code));
    return E_ok;
}

void* OrviCChannel::obtainInterface(uint64_t instId, const std::string& interfaceName) {
    if (!interfaceFunction_)
        throw OrviErrorExceptionString(E_function_not_supported_by_instance, kNoNativeInterfaces,
                                       "");
    void* out = nullptr;
    int32_t code = interfaceFunction_(interfaceContext_, instId, interfaceName.c_str(), &out);
    if (code != E_ok) throw OrviErrorException(OrviErrorCode(code));
    return out;
}

DynamicallyLoadedPlugin::DynamicallyLoadedPlugin(OrviGlobalInstance& global,
                                                 const std::string& path)
    : path_(path), global_(&global) {
    OrviCConnectionTable table{0,
                               this,
                               &hostRegisterChannel,
                               &hostUnregisterChannel,
                               &hostHandleMessage,
                               &hostObtainInterface,
                               &hostProcessAsyncMessages};
    library_.reset(new OrviSharedLibrary(path));
    void* symbol = library_->getSymbol(kEntryPoint);
    if (!symbol) throw OrviErrorExceptionString(E_invalid_plugin, kInvalidEntryPoint, "");
    reinterpret_cast<OrviInitPluginFunction>(symbol)(&table);
}

DynamicallyLoadedPlugin::~DynamicallyLoadedPlugin() = default;

namespace {
// Runs one host function: exceptions become codes.
template <class Fn>
int32_t guarded(void* context, Fn body) {
    if (!context) return E_invalid_context;
    try {
        body(*static_cast<DynamicallyLoadedPlugin*>(context));
    } catch (const OrviErrorException& e) {
        return e.code;
    } catch (...) {
        return E_internal_error;
    }
    return E_ok;
}
}  // namespace

int32_t DynamicallyLoadedPlugin::hostRegisterChannel(void* context, const OrviCChannelInfo* info,
                                                     uint64_t* channelId) {
    if (!info || !info->messageFunction) return E_unsupported_argument_value;
    return guarded(context, [&](DynamicallyLoadedPlugin& p) {
        uint64_t id =
            p.global_->registerChannelEntry(std::unique_ptr<ChannelEntry>(new OrviCChannel(*info)));
        p.global_->setChannelOrigin(id, p.path_);
        if (channelId) *channelId = id;
    });
}

int32_t DynamicallyLoadedPlugin::hostUnregisterChannel(void* context, uint64_t channelId) {
    return guarded(context,
                   [&](DynamicallyLoadedPlugin& p) { p.global_->unregisterChannel(channelId); });
}

int32_t DynamicallyLoadedPlugin::hostHandleMessage(void* context, const uint64_t* message) {
    if (context && (!message || (message[0] >> 60) != 0xE)) return E_malformatted_request;
    return guarded(context,
                   [&](DynamicallyLoadedPlugin& p) { p.global_->orviHandleMessage(message); });
}

int32_t DynamicallyLoadedPlugin::hostObtainInterface(void* context, uint64_t instId,
                                                     const char* interfaceName, void** out) {
    if (out) *out = nullptr;
    return guarded(context, [&](DynamicallyLoadedPlugin& p) {
        void* result = p.global_->obtainInterface(instId, interfaceName ? interfaceName : "");
        if (out) *out = result;
    });
}

int32_t DynamicallyLoadedPlugin::hostProcessAsyncMessages(void* context, bool wait) {
    if (!context) return E_invalid_context;
    return static_cast<DynamicallyLoadedPlugin*>(context)->global_->processAsyncMessages(wait);
}

}  // namespace impl

namespace r0master {

void OrviGlobalInstance::plugin_load(OrviRequestContext& c) {
    static const OrviU64JsonKey kPathKey("path");
    std::string path = c.getArgString(kPathKey);
    // A client on another host may not load code into this process.
    if (!c.isNotification() &&
        isOrviCallerRemote(callerInstIdOfRequestId(c.getRequestIdOrZero()))) {
        orviHandleMessage(c.setError(E_error_loading_dso, kPluginLoadRemoteRefused).data());
        return;
    }
    try {
        std::lock_guard<std::mutex> guard(pluginMutex_);
        if (plugins_.count(path))
            throw OrviErrorExceptionString(E_plugin_already_loaded,
                                           "Plugin \"" + path + "\"" + kPluginAlreadyLoadedSuffix,
                                           "");
        std::unique_ptr<impl::DynamicallyLoadedPlugin> plugin(
            new impl::DynamicallyLoadedPlugin(*this, path));
        plugins_.emplace(path, std::move(plugin));
    } catch (const OrviErrorException& e) {
        orviHandleMessage(c.setError(e.code, e.getMessage()).data());
        return;
    } catch (...) {
        orviHandleMessage(c.setError(E_internal_error, kPluginLoadError).data());
        return;
    }
    OrviU64JsonWriter& w = c.beginResult();
    {
        OrviU64JsonWriterScope array = w.beginArray();
        std::lock_guard<std::mutex> guard(registryMutex_);
        for (uint64_t id = 0; id < table_.size(); ++id) {
            if (table_[id].isFree() || table_[id].origin != path) continue;
            array.beginElement();
            OrviU64JsonWriterScope o = w.beginObject();
            o.addMember(OrviU64JsonKey("instId"), id);
            o.addMember(OrviU64JsonKey("instName"), table_[id].name);
        }
    }
    orviHandleMessage(c.finishResponse().data());
}

}  // namespace r0master
}  // namespace orvi
