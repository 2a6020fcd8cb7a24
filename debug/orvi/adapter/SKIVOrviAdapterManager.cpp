/*
 * Gives debug targets and traced components their Orvi instances, all during construction. The
 * constructor collects the names already taken and reads the whole target list, then walks the
 * targets and after them the traces, so a component that comes up under the same name in both is
 * served as a target. A name that is still free and has an interface behind it gets an instance
 * and an adapter over it, kept as a pair in entries_. The set of used names links the steps: it
 * starts from the registry's list and grows with each target served.
 */
#include "debug/orvi/adapter/SKIVOrviAdapterManager.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "debug/orvi/services/OrviServiceAddOnCreators.h"
#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/plugin/OrviPluginHelpers.h"
#include "host/SKIVRecords.h"
#include "protocol/orvi/OrviErrorException.h"

namespace orvi {
namespace r0master {

namespace {

// A target record's contents without its fixed-size text fields (a full record is about 7 KB,
// and a board lists hundreds of targets).
struct ListedTarget {
    uint32_t id = 0;
    std::string targetName, instanceName, version, description, componentType, systemName,
        systemDescription;
    uint32_t numberOfParameters = 0;
    bool executesSoftware = false;
    uint32_t isHardwareModel = 0;
    uint32_t systemID = 0;
    bool canRunInBackground = false;

    // Copies every text out of the record, so nothing here points into a chunk once it has been
    // read.
    explicit ListedTarget(const ksnapi::SKIVTargetInfo_t& r)
        : id(r.id),
          targetName(ksnapi::recordText(r.targetName)),
          instanceName(ksnapi::recordText(r.instanceName)),
          version(ksnapi::recordText(r.version)),
          description(ksnapi::recordText(r.description)),
          componentType(ksnapi::recordText(r.componentType)),
          systemName(ksnapi::recordText(r.systemName)),
          systemDescription(ksnapi::recordText(r.systemDescription)),
          numberOfParameters(r.numberOfParameters),
          executesSoftware(r.executesSoftware),
          isHardwareModel(r.isHardwareModel),
          systemID(r.systemID),
          canRunInBackground(r.canRunInBackground) {}

    // The record again, into one that is reused from target to target.
    void fill(ksnapi::SKIVTargetInfo_t& r) const {
        // The destination sizes go along with each text because the record's fields are fixed
        // arrays. Every member is written again, so no value of the previous target remains in
        // these fields.
        r.id = id;
        ksnapi::copyRecordText(r.targetName, sizeof r.targetName, targetName.c_str());
        ksnapi::copyRecordText(r.instanceName, sizeof r.instanceName, instanceName.c_str());
        ksnapi::copyRecordText(r.version, sizeof r.version, version.c_str());
        ksnapi::copyRecordText(r.description, sizeof r.description, description.c_str());
        ksnapi::copyRecordText(r.componentType, sizeof r.componentType, componentType.c_str());
        ksnapi::copyRecordText(r.systemName, sizeof r.systemName, systemName.c_str());
        ksnapi::copyRecordText(r.systemDescription, sizeof r.systemDescription,
                               systemDescription.c_str());
        r.numberOfParameters = numberOfParameters;
        r.executesSoftware = executesSoftware;
        r.isHardwareModel = isHardwareModel;
        r.systemID = systemID;
        r.canRunInBackground = canRunInBackground;
    }
};

// The whole list is read before any adapter is made, as the records come in chunks.
std::vector<ListedTarget> readTargetInfos(SKIVOrviTargetList* targets) {
    std::vector<ListedTarget> out;
    if (!targets) return out;
    // The helper hands over the count pointer before the buffer, while getTargetInfos takes the
    // buffer first; the lambda swaps them.
    skivForEachInChunks<ksnapi::SKIVTargetInfo_t>(
        [targets](uint32_t start, uint32_t desired, uint32_t* actual,
                  ksnapi::SKIVTargetInfo_t* records) {
            return targets->getTargetInfos(start, desired, records, actual);
        },
        [&out](const ksnapi::SKIVTargetInfo_t& record) { out.emplace_back(record); });
    return out;
}

// Names of the instances already registered under the "component" prefix. An empty result also
// stands for a lister that did not register or a listing that failed; the manager then goes on as
// if no name were taken. The lister is made outside the try, so a refused registration still
// throws out of here.
std::unordered_set<std::string> namesInUse(OrviConnectionInterface* connection) {
    std::unordered_set<std::string> used;
    // Registered only for the listing: gone again before any component instance is made.
    OrviInstance lister(connection, SKIVOrviAdapterManager::kManagerInstanceName,
                        OrviInstance::kThrowOnError);
    if (!lister.isRegistered()) return used;
    std::vector<InstanceInfo> list;
    try {
        if (lister.getNonThrowingCallAdapter().instanceRegistry_getList(
                SKIVOrviAdapterManager::kInstanceListPrefix, list) != E_ok)
            list.clear();
    } catch (const OrviErrorException&) {
        // A failed call may have filled part of the list; both ways of failing end with no names
        // rather than some.
        list.clear();
    }
    for (const InstanceInfo& info : list) used.insert(info.instName);
    return used;
}

}  // namespace

SKIVOrviAdapterManager::SKIVOrviAdapterManager(ksnapi::CAInterface* globalInterface,
                                               SKIVOrviTargetList* targets)
    : SKIVOrviAdapterManager(sourcesFrom(globalInterface, targets)) {}

SKIVOrviAdapterManager::SKIVOrviAdapterManager(const Sources& sources) {
    // Comes before the first instance is made: an adapter looks up add-ons such as the event
    // service on its instance and throws when that one is unavailable.
    installOrviServiceAddOnCreators();
    std::unordered_set<std::string> used = namesInUse(sources.connection);
    const std::vector<ListedTarget> targets = readTargetInfos(sources.targets);

    std::vector<std::string> paths;
    std::set<std::string> firstParts;
    const int32_t traced =
        sources.traces ? std::max(sources.traces->getComponentTraceCount(), 0) : 0;
    // Every trace adds exactly one path, an empty one for null, because the second pass below
    // finds its name by the same index.
    for (int32_t i = 0; i < traced; ++i) {
        const char* path = sources.traces->getComponentTracePath(i);
        paths.emplace_back(path ? path : "");
        // "top.cpu0.core" gives "top". Without a dot, find returns npos and substr keeps the whole
        // path.
        firstParts.insert(paths.back().substr(0, paths.back().find('.')));
    }

    // One top component over everything: target instance names are given below it.
    std::string prefix;
    if (firstParts.size() == 1 && !targets.empty()) prefix = targets.front().targetName;

    std::unique_ptr<ksnapi::SKIVTargetInfo_t> record;
    for (const ListedTarget& target : targets) {
        const std::string& instanceName = target.instanceName;
        std::string name = kInstanceNamePrefix;
        // The dot is part of the comparison, so only whole path parts match. With prefix "top",
        // "cpu0" becomes "component.top.cpu0", "top.cpu0" and "top" just get "component." in
        // front, and "topper" becomes "component.top.topper".
        if (!prefix.empty() && instanceName != prefix &&
            instanceName.compare(0, prefix.size() + 1, prefix + ".") != 0)
            name += prefix + ".";
        name += instanceName;
        if (used.count(name)) continue;
        // A target without an interface has nothing to serve; its name stays free.
        ksnapi::CAInterface* component = sources.targets->getTarget(target.id);
        if (!component) continue;
        // Allocated once, when the first target needs it, and refilled for each later one.
        if (!record) record = std::make_unique<ksnapi::SKIVTargetInfo_t>();
        target.fill(*record);
        addEntry(sources.connection, sources.scheduler, name, component, *record);
        // Keeps a later target of the same name, and the trace pass, from registering this name
        // again.
        used.insert(name);
    }

    for (int32_t i = 0; i < traced; ++i) {
        const std::string name = kInstanceNamePrefix + paths[size_t(i)];
        if (used.count(name)) continue;
        PXT::v1::ComponentTraceInterface* trace = sources.traces->getComponentTrace(i);
        ksnapi::CAInterface* component =
            trace ? trace->ObtainInterface(PXT::v1::ComponentTraceInterface::IFNAME(),
                                           PXT::v1::ComponentTraceInterface::IFREVISION(), nullptr)
                  : nullptr;
        if (!component) continue;
        // The cast holds because the interface was obtained under ComponentTraceInterface's own
        // name and revision.
        auto* componentTrace = static_cast<PXT::v1::ComponentTraceInterface*>(component);
        ksnapi::SKIVTargetInfo_t target;
        ksnapi::copyRecordText(target.targetName, sizeof target.targetName,
                               componentTrace->GetTargetName());
        ksnapi::copyRecordText(target.version, sizeof target.version,
                               componentTrace->GetTargetVersion());
        addEntry(sources.connection, sources.scheduler, name, component, target);
    }
}

SKIVOrviAdapterManager::~SKIVOrviAdapterManager() {
    // In list order; each entry its instance first.
    for (Entry& entry : entries_) {
        entry.instance.reset();
        entry.adapter.reset();
    }
}

// The adapter refers to the instance, so the instance is made first. Both live on the heap, so
// their addresses stay the same when the entry moves or the vector grows. If either constructor
// throws, the manager's destructor does not run, but the entries made so far are still destroyed
// through Entry's destructor, instance first.
void SKIVOrviAdapterManager::addEntry(OrviConnectionInterface* connection, Scheduler* scheduler,
                                      const std::string& name, ksnapi::CAInterface* component,
                                      const ksnapi::SKIVTargetInfo_t& target) {
    Entry entry;
    entry.instance = std::make_unique<OrviInstance>(connection, name, OrviInstance::kThrowOnError);
    entry.adapter = std::make_unique<SKIVOrviComponentAdapter>(
        *entry.instance, component, scheduler, &target,
        SKIVOrviComponentAdapter::Description::OnFirstUse);
    entries_.push_back(std::move(entry));
}

// Expects the full name, "component." included. The pointer stays valid as long as the manager,
// since entries are added only during construction.
const SKIVOrviAdapterManager::Entry* SKIVOrviAdapterManager::findEntry(
    const std::string& instanceName) const {
    for (const Entry& entry : entries_)
        if (entry.instance && entry.instance->getName() == instanceName) return &entry;
    return nullptr;
}

// Null when the registry, the component or the requested interface is not there; each step is
// tried only if the one before succeeded.
ksnapi::CAInterface* SKIVOrviAdapterManager::obtainComponentInterface(
    ksnapi::CAInterface* globalInterface, const char* component, const char* interfaceName,
    ksnapi::if_rev_t revision) {
    tq::ComponentRegistry* registry = tq::obtainComponentRegistry(globalInterface);
    ksnapi::CAInterface* found = registry ? registry->findComponent(component) : nullptr;
    return found ? found->ObtainInterface(interfaceName, revision, nullptr) : nullptr;
}

SKIVOrviAdapterManager::Sources SKIVOrviAdapterManager::sourcesFrom(
    ksnapi::CAInterface* globalInterface, SKIVOrviTargetList* targets) {
    Sources sources;
    // A null result stays null through the cast, so an absent scheduler or trace registry simply
    // leaves its source empty.
    sources.scheduler = static_cast<Scheduler*>(obtainComponentInterface(
        globalInterface, kSchedulerComponent, Scheduler::IFNAME(), Scheduler::IFREVISION()));
    sources.traces = static_cast<PXT::v1::SystemTraceInterface*>(obtainComponentInterface(
        globalInterface, kTraceRegistryComponent, PXT::v1::SystemTraceInterface::IFNAME(),
        PXT::v1::SystemTraceInterface::IFREVISION()));
    sources.connection = tq::getGlobalOrviInterface(globalInterface);
    sources.targets = targets;
    return sources;
}

}  // namespace r0master
}  // namespace orvi
