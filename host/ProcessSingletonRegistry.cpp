#include "host/ProcessSingletonRegistry.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <unordered_map>

#include "host/EnvironmentVariables.h"

namespace {

using EntryTable = std::unordered_map<std::string, ProcessSingletonEntry>;

static_assert(offsetof(ProcessSingletonRegistry, size) == 0, "registry header layout");
static_assert(offsetof(ProcessSingletonRegistry, version) == 8, "registry header layout");
static_assert(offsetof(ProcessSingletonRegistry, tag) == 12, "registry header layout");
static_assert(offsetof(ProcessSingletonRegistry, refCount) == 16, "registry header layout");
static_assert(offsetof(ProcessSingletonRegistry, closed) == 24, "registry header layout");
static_assert(offsetof(ProcessSingletonRegistry, entries) == 32, "registry header layout");
static_assert(offsetof(ProcessSingletonRegistry, mutex) == 96, "registry header layout");
static_assert(sizeof(ProcessSingletonRegistry) == ProcessSingletonRegistry::kSize, "registry size");
static_assert(sizeof(EntryTable) <= sizeof(ProcessSingletonRegistry::entries), "entry table fits");
static_assert(alignof(EntryTable) <= 8, "entry table alignment");

constexpr const char* kInvalidVariable = "ERROR: Invalid environment var %s value: %s";

// Module-local state (internal linkage: each module linking the runtime has its own).
char tagObject;
ProcessSingletonRegistry* cached = nullptr;
// The registry this module allocated, if any. Never cleared: the registry is never freed and
// stays reachable after `cached` is dropped at exit.
ProcessSingletonRegistry* volatile allocatedHere = nullptr;

EntryTable& table(ProcessSingletonRegistry* r) {
    return *std::launder(reinterpret_cast<EntryTable*>(r->entries));
}

// The exit hook is a static object's destructor, so it is bound to this module: it runs when
// the module is unloaded or the process exits, after the hooks installed later.
void installCloseHook() {
    struct CloseAtExit {
        ~CloseAtExit() { qn_module::closeProcessSingletonRegistry(); }
    };
    static CloseAtExit hook;
    (void)hook;
}

void cacheRegistry(ProcessSingletonRegistry* r) {
    cached = r;
    installCloseHook();
}

void dropRegistryReference(ProcessSingletonRegistry* r) {
    if (--r->refCount == 0 && cached == r) cached = nullptr;
}

// One table operation: holds the registry's lock and `units` references for its duration
// (register takes a second unit, the hold of the entry it creates).
class Operation {
  public:
    explicit Operation(int64_t units) : r_(ProcessSingletonRegistry::instance()) {
        r_->mutex.lock();
        r_->refCount += units;
    }
    ~Operation() {
        if (r_->refCount > 1) {
            --r_->refCount;
            r_->mutex.unlock();
        } else {
            r_->mutex.unlock();
            dropRegistryReference(r_);
        }
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    ProcessSingletonRegistry* registry() const { return r_; }
    EntryTable& entries() const { return table(r_); }

  private:
    ProcessSingletonRegistry* r_;
};

ProcessSingletonRegistry* attachTo(const std::string& variable, const std::string& text) {
    void* address = nullptr;
    int consumed = -1;
    const int converted = std::sscanf(text.c_str(), "%p%n", &address, &consumed);
    if (converted != 1 || consumed < 0 || static_cast<size_t>(consumed) != text.size() ||
        !address) {
        std::fprintf(stderr, kInvalidVariable, variable.c_str(), text.c_str());
        std::exit(1);
    }
    auto* r = static_cast<ProcessSingletonRegistry*>(address);
    if (r->size != ProcessSingletonRegistry::kSize ||
        r->version != ProcessSingletonRegistry::kVersion ||
        r->tag != ProcessSingletonRegistry::kTag)
        return nullptr;
    return r;
}

// The registry and its locks exist before anything else of the module runs.
struct RegistryAtStartup {
    RegistryAtStartup() { (void)ProcessSingletonRegistry::instance(); }
};
const RegistryAtStartup registryAtStartup;
const ProcessSingletonAtStartup<EnvMutex> envMutexAtStartup;
const ProcessSingletonAtStartup<DlMutex> dlMutexAtStartup;

}  // namespace

ProcessSingletonRegistry::ProcessSingletonRegistry()
    : size(kSize), version(kVersion), tag(kTag), refCount(1), closed(0), entries{} {
    new (entries) EntryTable();
}

std::string processSingletonRegistryVariable(long pid) {
    return "QN_SINGLETON_REGISTRY_" + std::to_string(pid);
}

ProcessSingletonRegistry* ProcessSingletonRegistry::instance() {
    if (cached) return cached;
    const std::string variable = processSingletonRegistryVariable(static_cast<long>(::getpid()));
    std::string text;
    // Unlocked: the environment lock itself lives in the registry.
    if (QNEnvironmentVariables::try_get_env(variable.c_str(), text, false)) {
        if (ProcessSingletonRegistry* found = attachTo(variable, text)) {
            ++found->refCount;
            cacheRegistry(found);
            return found;
        }
    }
    auto* created = new ProcessSingletonRegistry();
    allocatedHere = created;
    // Cached before publishing: publishing takes the environment lock, whose accessor comes
    // back here.
    cacheRegistry(created);
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(created));
    (void)QNEnvironmentVariables::set_env_nonempty(variable.c_str(), address);
    return cached;
}

void* lookupProcessSingleton(const char* key, bool addRef) {
    if (!key) return nullptr;
    Operation op(1);
    auto it = op.entries().find(key);
    if (it == op.entries().end()) return nullptr;
    if (addRef) ++it->second.count;
    return it->second.object;
}

void registerProcessSingleton(const char* key, void* object) {
    if (!key) return;
    Operation op(2);
    op.entries()[key] = ProcessSingletonEntry{object, qn_module::moduleTag(), 1};
}

bool releaseProcessSingleton(const char* key) {
    if (!key) return false;
    Operation op(1);
    auto it = op.entries().find(key);
    if (it == op.entries().end()) return false;  // never registered or looked up: nothing to drop
    if (--it->second.count > 0) return false;
    const bool owner = it->second.owner == qn_module::moduleTag();
    op.entries().erase(it);
    dropRegistryReference(op.registry());
    return owner;
}

namespace qn_module {

const void* moduleTag() { return &tagObject; }

ProcessSingletonRegistry* cachedRegistry() { return cached; }

void closeProcessSingletonRegistry() {
    ProcessSingletonRegistry* r = cached;
    if (!r || r->closed) return;
    r->closed = 1;
    dropRegistryReference(r);
}

}  // namespace qn_module
