#include "framework/tq/plugin/OrviSharedLibrary.h"

#include "host/HostPortability.h"
#include "protocol/orvi/OrviErrorException.h"

namespace orvi {
namespace r0master {

OrviSharedLibrary::OrviSharedLibrary(const std::string& path) : handle_(loadLibraryLocked(path)) {
    if (!handle_)
        throw OrviErrorExceptionString(E_error_loading_dso, "Failed to open DSO \"" + path + "\"",
                                       std::string());
}

OrviSharedLibrary::~OrviSharedLibrary() {
    if (handle_) unloadDynamicLibrary(handle_);
}

void* OrviSharedLibrary::getSymbol(const std::string& name) {
    if (!handle_) return nullptr;
    if (void* address = getProcAddress(handle_, name)) return address;
    std::string text = lastErrorText();
    // The host layer answers this text when the loader gave none (a symbol whose value is null).
    if (text.empty() || text == kFailedToTranslateError) return nullptr;
    throw OrviInternalError("Failed to find symbol \"" + name + "\": " + text);
}

}  // namespace r0master
}  // namespace orvi
