// A program that prepares its registry variable and then loads the test library, so the
// library's start-up meets that value. Prints what it saw as "name=value" lines.
//   probe LIB malformed TEXT   the variable is set to TEXT ("@" stands for the real address)
//   probe LIB foreign          the variable points at a registry header with another tag
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/ProcessSingletonRegistry.h"
#include "tests/host/SingletonTestLibrary.h"

namespace {

void* loadLibrary(const char* path) {
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::printf("dlopen=%s\n", dlerror());
        std::exit(3);
    }
    return lib;
}

std::string addressText(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

}  // namespace

// The runtime links the SystemC kernel, whose library wants an sc_main; this program never
// starts the kernel (its own main comes first), so that nothing but the probe's output is printed.
extern "C" int sc_main(int, char**) { return 2; }

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string variable = processSingletonRegistryVariable(static_cast<long>(getpid()));
    ProcessSingletonRegistry* own = ProcessSingletonRegistry::instance();
    const std::string mode = argv[2];

    if (mode == "malformed" && argc == 4) {
        std::string text = argv[3];
        const size_t at = text.find('@');
        if (at != std::string::npos) text.replace(at, 1, addressText(own));
        std::printf("variable=%s\ntext=%s\n", variable.c_str(), text.c_str());
        std::fflush(stdout);
        setenv(variable.c_str(), text.c_str(), 1);
        loadLibrary(argv[1]);
        std::printf("loaded\n");
        return 0;
    }

    if (mode == "foreign") {
        // A header of the right size and version but another tag.
        alignas(8) static unsigned char foreign[ProcessSingletonRegistry::kSize];
        const uint64_t size = ProcessSingletonRegistry::kSize;
        const uint32_t version = ProcessSingletonRegistry::kVersion, tag = 1901;
        const int64_t refCount = 5;
        std::memcpy(foreign + 0, &size, sizeof size);
        std::memcpy(foreign + 8, &version, sizeof version);
        std::memcpy(foreign + 12, &tag, sizeof tag);
        std::memcpy(foreign + 16, &refCount, sizeof refCount);
        setenv(variable.c_str(), addressText(foreign).c_str(), 1);
        unsigned char before[sizeof foreign];
        std::memcpy(before, foreign, sizeof foreign);

        void* lib = loadLibrary(argv[1]);
        auto libRegistry = reinterpret_cast<QntPointerFn>(dlsym(lib, QNT_REGISTRY));
        auto* theirs = static_cast<ProcessSingletonRegistry*>(libRegistry());
        const char* published = std::getenv(variable.c_str());
        std::printf("library_registry_is_new=%d\n",
                    theirs != own && static_cast<void*>(theirs) != foreign);
        std::printf("library_registry_tag=%u\n", theirs->tag);
        std::printf("variable_is_library_registry=%d\n",
                    published && addressText(theirs) == published);
        std::printf("foreign_untouched=%d\n", std::memcmp(before, foreign, sizeof foreign) == 0);
        std::printf("own_registry_kept=%d\n", ProcessSingletonRegistry::instance() == own);
        return 0;
    }
    return 2;
}
