// Construction of the component adapter, the instance properties, and the factory through which
// components that own their Orvi instance get one.
#include "debug/orvi/adapter/SKIVOrviComponentAdapter.h"

#include <cstring>
#include <memory>

#include "debug/orvi/adapter/PXTEventStream.h"
#include "debug/orvi/services/OrviServiceAddOnCreators.h"
#include "host/SKIVRecords.h"
#include "protocol/orvi/OrviInstance.h"
#include "protocol/orvi/OrviInstanceServices.h"

namespace orvi {
namespace r0master {

// Connects one component to its Orvi instance: it obtains the component's debug and trace
// interfaces, then gives the instance its properties, resources and event sources. With AtOnce all
// of that happens in the constructor. Otherwise only the properties are set there, the trace is
// noted with its source count, and describe() adds the rest when the instance is first used.
// described_ tells whether that step is still to come, and alive_ lets a late first-use call find
// out that the adapter is gone. The factory at the end builds adapters in the deferred form.
SKIVOrviComponentAdapter::SKIVOrviComponentAdapter(OrviInstance& instance,
                                                   ksnapi::CAInterface* component,
                                                   Scheduler* scheduler,
                                                   const ksnapi::SKIVTargetInfo_t* target,
                                                   Description when)
    : instance_(&instance), scheduler_(scheduler) {
    // The services below are created on first use; their creators must be in place.
    installOrviServiceAddOnCreators();
    if (component) {
        // An interface obtained by name is of the type the name stands for.
        skiv_ = static_cast<ksnapi::SKIV*>(component->ObtainInterface(
            ksnapi::SKIV::IFNAME(), ksnapi::SKIV::IFREVISION(), nullptr));
        trace_ = static_cast<PXT::v1::ComponentTraceInterface*>(
            component->ObtainInterface(PXT::v1::ComponentTraceInterface::IFNAME(),
                                       PXT::v1::ComponentTraceInterface::IFREVISION(), nullptr));
    }
    if (when == Description::AtOnce) {
        addResources();
        if (target) setProperties(*target);
        if (trace_) addEventSources();
        return;
    }
    if (target) setProperties(*target);
    // The count is frozen here, so describe() adds just the sources the trace had at construction.
    if (trace_) seenTraces_.push_back({trace_, trace_->GetTraceSourceCount()});
    described_ = false;
    alive_ = std::make_shared<bool>(true);
    // The callback captures a weak copy; a shared one would keep the flag alive and let the call
    // reach a destroyed adapter.
    std::weak_ptr<bool> alive = alive_;
    instance.describeOnFirstUse([this, alive] {
        if (!alive.expired()) describe();
    });
}

void SKIVOrviComponentAdapter::addResources() {
    if (!skiv_) return;
    OrviInstanceServices& services = instance_->getServices();
    addRegisters(services);
    addParameters(services);
    addMemorySpaces(services);
}

void SKIVOrviComponentAdapter::describe() {
    if (described_) return;
    // Set before the work starts: addResources() asks the instance for its services, and a nested
    // call then returns at the test above instead of adding everything twice.
    described_ = true;
    addResources();
    std::vector<SeenTrace> seen;
    seen.swap(seenTraces_);
    for (size_t i = 0; i < seen.size(); ++i) {
        // The constructor notes trace_ before any other trace, so index 0 goes to the call that
        // works on trace_.
        if (i == 0)
            addEventSources(seen[i].sourceCount);
        else
            addEventSourcesOf(seen[i].trace, seen[i].sourceCount);
    }
}

SKIVOrviComponentAdapter::~SKIVOrviComponentAdapter() {
    // Streams still alive belong to an instance that outlives us: they must not call back here
    // nor keep a callback that points at them once they are gone.
    std::set<PXTEventStream*> streams;
    streams.swap(streams_);
    // The loop walks a local set, so nothing detach() does to streams_ can invalidate the
    // iterator.
    for (PXTEventStream* stream : streams) stream->detach();
}

void SKIVOrviComponentAdapter::setProperties(const ksnapi::SKIVTargetInfo_t& target) {
    instance_->setProperty("componentName", ksnapi::recordText(target.targetName));
    instance_->setProperty("version", ksnapi::recordText(target.version));
    instance_->setProperty("componentType", ksnapi::recordText(target.componentType));
    instance_->setProperty("description", ksnapi::recordText(target.description));
    instance_->setProperty("executesSoftware", uint64_t(target.executesSoftware ? 1 : 0));
}

// Asking for the services triggers a pending first-use description, which fills the map; without
// that an early lookup would miss every space. On failure memSpaceId is left as it was.
bool SKIVOrviComponentAdapter::findSKIVMemorySpace(uint64_t spaceId, uint32_t& memSpaceId) const {
    if (!described_) instance_->getServices();
    auto it = memorySpaceMap_.find(spaceId);
    if (it == memorySpaceMap_.end()) return false;
    memSpaceId = it->second;
    return true;
}

const char* SKIVOrviComponentAdapter::rwModeOfAccess(uint32_t attribute) {
    switch (attribute) {
        case ksnapi::SKIV_REG_READ_ONLY:
        case ksnapi::SKIV_REG_READ_ONLY_RESTRICTED:
            return "r";
        case ksnapi::SKIV_REG_WRITE_ONLY:
        case ksnapi::SKIV_REG_READ_WRITE_RESTRICTED:
            return "w";
        // An empty text means no restriction, as addParameters() also uses it for run-time
        // parameters.
        default:
            return "";
    }
}

const char* SKIVOrviComponentAdapter::endiannessName(uint8_t endianness) {
    switch (endianness) {
        case 0:
            return "variable";
        case 1:
            return "little";
        case 2:
            return "big";
        default:
            return "none";
    }
}

const char* SKIVOrviComponentAdapter::eventFieldType(uint32_t traceFieldType) {
    switch (traceFieldType) {
        case 0:
        case 3:
            return "uint";
        case 1:
            return "int";
        case 2:
            return "bool";
        case 4:
            return "float";
        case 5:
            return "string";
        default:
            // Null marks an unknown field type, so callers must test the result before making a
            // string of it.
            return nullptr;
    }
}

OrviErrorCode SKIVOrviComponentAdapter::memoryStatusToOrviError(ksnapi::SKIVReturn_t status) {
    switch (status) {
        case ksnapi::SKIV_STATUS_OK:
            return E_ok;
        case ksnapi::SKIV_STATUS_GeneralError:
        case ksnapi::SKIV_STATUS_PermissionDenied:
            return E_error_memory_abort;
        default:
            return E_internal_error;
    }
}

// ---- the factory for components that own their instance ----

namespace {

class SKIVOrviComponentAdapterFactory : public tq::ComponentOrviAdapterFactory {
  public:
    std::unique_ptr<tq::ComponentOrviAdapter> createAdapter(
        OrviInstance* instance, ksnapi::SKIV* skiv,
        tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler) override {
        if (!instance) return nullptr;
        // No target is passed, so this adapter sets no properties; the component stays in charge
        // of its instance's own.
        return std::make_unique<SKIVOrviComponentAdapter>(
            *instance, skiv, scheduler, nullptr, SKIVOrviComponentAdapter::Description::OnFirstUse);
    }
};

}  // namespace

void installSKIVOrviComponentAdapterFactory() {
    // A function-local static is built once and keeps its address, so repeated calls install the
    // same object.
    static SKIVOrviComponentAdapterFactory factory;
    tq::setComponentOrviAdapterFactory(&factory);
}

}  // namespace r0master
}  // namespace orvi
