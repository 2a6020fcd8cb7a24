#include "framework/skiv/TraskComponent.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/component/SimulationContext.h"
#include "framework/tq/plugin/OrviPluginHelpers.h"
#include "framework/tq/trace/ComponentTrace.h"
#include "framework/tq/trace/TvPrintfHelper.h"
#include "protocol/orvi/OrviInstance.h"

namespace tq {

namespace {

std::atomic<ComponentOrviAdapterFactory*> adapterFactory{nullptr};

std::string nodeNameOf(const char* name) {
    const std::string text = name ? name : "";
    const size_t colon = text.rfind(':');
    return colon == std::string::npos ? text : text.substr(colon + 1);
}

std::string pathOf(const char* name) {
    std::string text = name ? name : "";
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos) text[colon] = '.';
    return text;
}

// Component properties copied into the Orvi instance as texts.
const std::pair<const char*, const char*> kOrviTextProperties[] = {
    {"componentName", "component_name"},
    {"componentType", "component_type"},
    {"version", "version"},
    {"description", "description"},
    {"documentationFile", "documentation_file"},
    {"loadfileExtension", "loadfile_extension"},
};
constexpr const char* kInvalidStoull = "invalid stoull argument";
constexpr const char* kStoullRange = "stoull argument out of range";

uint64_t unsignedFromText(const std::string& text) {
    try {
        return std::stoull(text, nullptr, 0);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument(kInvalidStoull);
    } catch (const std::out_of_range&) {
        throw std::out_of_range(kStoullRange);
    }
}

}  // namespace

void setComponentOrviAdapterFactory(ComponentOrviAdapterFactory* factory) {
    adapterFactory.store(factory);
}
ComponentOrviAdapterFactory* getComponentOrviAdapterFactory() { return adapterFactory.load(); }

const char* TraskComponent::levelPrefix(int32_t level) {
    switch (level) {
        case Error:
            return "ERROR: ";
        case Warning:
            return "WARNING: ";
        case Info:
            return "INFO: ";
        case Debug:
            return "DEBUG: ";
        default:
            return "";
    }
}

TraskComponent::PropertyMap TraskComponent::propertyMapOf(const PropertyEntry* table) {
    PropertyMap map;
    for (const PropertyEntry* entry = table; entry && entry->key; ++entry) {
        const char* value = entry->value ? entry->value : "";
        map[entry->key] = entry->length ? std::string(value, entry->length) : std::string(value);
    }
    return map;
}

TraskComponent::TraskComponent(const char* instanceName, SimulationContext* context,
                               const Params& params, const PropertyEntry* table)
    : ComponentWithPorts(nodeNameOf(instanceName)),
      simulationContext(context),
      params(params),
      ownProperties(propertyMapOf(table)),
      properties(ownProperties),
      namePrefix(getName() + "."),
      skivNamePrefix(namePrefix),
      instancePath(pathOf(instanceName)) {
    hookUpControlPort();
}

TraskComponent::TraskComponent(const char* instanceName, SimulationContext* context,
                               const Params& params, const PropertyMap& sharedProperties)
    : ComponentWithPorts(nodeNameOf(instanceName)),
      simulationContext(context),
      params(params),
      properties(sharedProperties),
      namePrefix(getName() + "."),
      skivNamePrefix(namePrefix),
      instancePath(pathOf(instanceName)) {
    hookUpControlPort();
}

void TraskComponent::hookUpControlPort() {
    controlPort.populateSKIVMap.setLocal(true);
    controlPort.connectTo(&internalControlPort);
    publishSlavePort("$control", &controlPort);
}

TraskComponent::~TraskComponent() {
    orviAdapter.reset();
    messageQueue.clear();
}

std::string TraskComponent::getInstanceName() const {
    const std::string path = getHierarchicalName();
    const size_t dot = path.find('.');
    return dot == std::string::npos ? path : path.substr(dot + 1);
}

bool TraskComponent::childAdded(ComponentBase* child) {
    if (!child) return false;
    return internalControlPort.connectTo(child->findPort("$control"));
}

void TraskComponent::childRemoved(ComponentBase* child) {
    if (child) internalControlPort.disconnectFrom(child->findPort("$control"));
}

void TraskComponent::populateChildSKIVMaps(SKIVMap& map, const std::string& prefix) {
    if (internalControlPort.populateSKIVMap.isUnbound()) return;
    internalControlPort.populateSKIVMap(map, getName().empty() ? prefix : getName() + ".");
}

void TraskComponent::forwardOne(const QueuedMessage& entry) {
    if (!controlPort.message.isUnbound()) controlPort.message(entry.text, entry.level);
}

void TraskComponent::message(const std::string& text, int32_t level) {
    if (!queueMessages && !controlPort.message.isUnbound()) {
        std::list<QueuedMessage> queued;
        queued.swap(messageQueue);
        for (const QueuedMessage& entry : queued) forwardOne(entry);
        controlPort.message(text, level);
        return;
    }
    if (level == Fatal) {
        flushQueuedMessages(true);
        std::cout << kFatalPrefix << text << std::endl;
        std::abort();
    }
    messageQueue.push_back({text, level});
}

void TraskComponent::messagef(int32_t level, const char* format, ...) {
    // One formatter per message: a message handler may itself send a message.
    tv::TvPrintfHelper formatter;
    va_list args;
    va_start(args, format);
    const std::string text = formatter.format(format, args);
    va_end(args);
    message(text, level);
}

void TraskComponent::flushQueuedMessages(bool print) {
    if (!print && queueMessages) return;
    std::list<QueuedMessage> queued;
    queued.swap(messageQueue);
    for (const QueuedMessage& entry : queued) {
        forwardOne(entry);
        if (print && entry.level != Fatal)
            std::cout << levelPrefix(entry.level) << entry.text << std::endl;
    }
}

void TraskComponent::forwardQueuedMessages() {
    queueMessages = false;
    std::list<QueuedMessage> queued;
    queued.swap(messageQueue);
    for (const QueuedMessage& entry : queued) forwardOne(entry);
}

void TraskComponent::parseMTDomains(MTDomainsSpec& spec) {
    std::string text = getHierarchicalName() + ": ";
    if (tq::parseMTDomains(spec, properties, params, text)) {
        message(text, Error);
        markPriorErrors();
    }
}

void TraskComponent::initDebugInterfaces(const SKIVBase::RegisterEntry* registers,
                                         uint32_t registerCount,
                                         const SKIVBase::RegisterAccess* accessTable,
                                         uint32_t accessCount,
                                         const SKIVBase::ParameterHandler* handlers,
                                         uint32_t handlerCount) {
    if (skiv) {
        const bool none = parameterDescriptions.empty();
        skiv->setupSKIVTables(registers, registerCount, accessTable, accessCount, handlers,
                              handlerCount, none ? nullptr : parameterDescriptions.data(),
                              static_cast<uint32_t>(parameterDescriptions.size()));
    }
    orvi::r0master::OrviConnectionInterface* global =
        simulationContext ? getGlobalOrviInterface(simulationContext->getGlobalInterface())
                          : nullptr;
    // The adapter never outlives the instance it serves.
    orviAdapter.reset();
    orviInstance.reset();
    orviInstance = std::make_unique<orvi::r0master::OrviInstance>(
        global, kOrviNamePrefix + getHierarchicalName(),
        orvi::r0master::OrviInstance::kThrowOnError);
    ensureScheduler();
    if (ComponentOrviAdapterFactory* factory = getComponentOrviAdapterFactory())
        orviAdapter = factory->createAdapter(orviInstance.get(), skiv, scheduler);
    for (const auto& [orviName, propertyName] : kOrviTextProperties) {
        auto it = properties.find(propertyName);
        if (it != properties.end()) orviInstance->setProperty(orviName, it->second);
    }
    auto executes = properties.find("executes_software");
    if (executes != properties.end())
        orviInstance->setProperty("executesSoftware", unsignedFromText(executes->second));
}

void TraskComponent::ensureScheduler() {
    if (scheduler || !simulationContext) return;
    ComponentRegistry* registry = obtainComponentRegistry(simulationContext->getGlobalInterface());
    ksnapi::CAInterface* component = registry ? registry->findComponent("scheduler") : nullptr;
    if (!component) return;
    using Scheduler = v1_scheduler::SchedulerInterfaceForComponents;
    scheduler = static_cast<Scheduler*>(
        component->ObtainInterface(Scheduler::IFNAME(), Scheduler::IFREVISION(), nullptr));
}

void TraskComponent::registerTraceSource(EventSourceBase* source) {
    if (!skiv || !source) return;
    auto* trace =
        static_cast<ComponentTrace*>(skiv->ObtainInterface("tq.ComponentTrace", 0, nullptr));
    if (!trace) return;
    trace->addOwnedTraceSource(source);
    if (orviAdapter) orviAdapter->addEventSourcesFromTrace(trace);
}

ksnapi::SKIV* TraskComponent::getSSKIV() {
    if (!skiv) return nullptr;
    return dynamic_cast<ksnapi::SKIV*>(skiv->ObtainInterface("ksnapi.SSKIV2", 0, nullptr));
}

void TraskComponent::breakpointHit(uint32_t breakpoint) {
    if (skiv) skiv->breakpointHit(breakpoint);
}

void TraskComponent::simShutdown() {
    if (!skivPort.simShutdown.isUnbound()) skivPort.simShutdown();
}

void TraskComponent::skivRefresh(uint32_t reason) {
    if (!skivPort.skivRefresh.isUnbound()) skivPort.skivRefresh(reason);
}

void TraskComponent::serialize(const char*, cp::SerializationInterface&) {
    messagef(Error, kNoSerialization, getName().c_str());
}

}  // namespace tq
