// The plug-in library's side of the plug-in boundary.
#include "debug/orvi/OrviPluginLibrarySide.h"

#include "protocol/orvi/OrviErrorException.h"

namespace orvi {
namespace r0master {

namespace {
void throwOnCode(int32_t code) {
    if (code != E_ok) throw OrviErrorException(static_cast<OrviErrorCode>(code));
}
}  // namespace

// An exception must not unwind into the host: it becomes a code, as the host functions do.
int32_t OrviCConnection::receiverMessage(void* context, const uint64_t* message) {
    if (!context) return E_invalid_context;
    try {
        static_cast<OrviInterface*>(context)->orviHandleMessage(message);
    } catch (const OrviErrorException& e) {
        return e.code;
    } catch (...) {
        return E_internal_error;
    }
    return E_ok;
}

int32_t OrviCConnection::receiverInterface(void* context, uint64_t instId,
                                           const char* interfaceName, void** out) {
    if (!out) return E_unsupported_argument_value;
    *out = nullptr;
    if (!context) return E_invalid_context;
    try {
        *out = static_cast<OrviInterface*>(context)->obtainInterface(
            instId, interfaceName ? interfaceName : "");
    } catch (const OrviErrorException& e) {
        return e.code;
    } catch (...) {
        return E_internal_error;
    }
    return E_ok;
}

uint64_t OrviCConnection::registerChannel(OrviInterface* receiver) {
    impl::OrviCChannelInfo info{0, &receiverMessage, receiver, &receiverInterface, receiver};
    uint64_t channelId = ~uint64_t(0);
    throwOnCode(table_.registerChannel(table_.context, &info, &channelId));
    return channelId;
}

void OrviCConnection::unregisterChannel(uint64_t channelId) {
    throwOnCode(table_.unregisterChannel(table_.context, channelId));
}

OrviErrorCode OrviCConnection::processAsyncMessages(bool wait) {
    return static_cast<OrviErrorCode>(table_.processAsyncMessages(table_.context, wait));
}

OrviErrorCode OrviCConnection::RemoteInterface::orviHandleMessage(const uint64_t* message) {
    throwOnCode(table_->handleMessage(table_->context, message));
    return E_ok;
}

void* OrviCConnection::RemoteInterface::obtainInterface(uint64_t instId,
                                                        const std::string& interfaceName) {
    void* out = nullptr;
    throwOnCode(table_->obtainInterface(table_->context, instId, interfaceName.c_str(), &out));
    return out;
}

}  // namespace r0master
}  // namespace orvi
