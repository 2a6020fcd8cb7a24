#include "framework/tq/component/Component.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "framework/tq/port/Port.h"
#include "framework/tq/trace/TvPrintfHelper.h"
#include "host/ReportObserver.h"

namespace tq {

namespace {

std::string nodeNameOf(const std::string& name) {
    size_t colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

std::string pathOf(const std::string& name) {
    size_t colon = name.rfind(':');
    if (colon == std::string::npos) return name;
    return name.substr(0, colon) + "." + name.substr(colon + 1);
}

}  // namespace

const char* Component::levelPrefix(int level) {
    switch (level) {
        case Fatal:
            return "FATAL ERROR: ";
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

Component::Component(const std::string& name, SimulationContext* context)
    : NodeImplWithBase<ComponentBase>(nodeNameOf(name)),
      hierarchicalName(pathOf(name)),
      simulationContext(context) {
    for (int i = 0; i < 5; ++i) {
        streams[i] = std::make_unique<stream_t>(this, i - 2);
        messageStreams[i] = streams[i].get();
    }
    // A call on "$control".populateSKIVMap reaches only this component's own binding.
    controlPort.populateSKIVMap.setLocal(true);
    controlPort.connectTo(&internalControlPort);
    publishPeerPort("$control", &controlPort);
}

Component::~Component() {
    std::vector<ComponentBase*> owned;
    owned.swap(children);
    for (ComponentBase* child : owned) delete child;
    for (auto& stream : streams) stream.reset();
    skivTargets.clear();
    ports.clear();
}

Port* Component::findPort(const std::string& name, uint32_t index) {
    return findPort(indexedPortName(name, index));
}

Port* Component::findPort(const std::string& name) { return ports.find(name, *this); }

void Component::addChild(ComponentBase* child) {
    children.push_back(child);
    child->setParent(this);
    internalControlPort.connectTo(child->findPort("$control"));
}

bool Component::publishPeerPort(const std::string& name, Port* port) {
    ports.publish(name, port, this);
    return true;
}

bool Component::publishPeerPort(const std::string& name, Port* port, uint32_t index) {
    return publishPeerPort(indexedPortName(name, index), port);
}

void Component::registerSKIVTarget(const std::string& sub, ksnapi::CAInterface* target) {
    skivTargets.add(SKIVTargetTable::key(getName(), sub), target);
}

ksnapi::CAInterface* Component::unregisterSKIVTarget(const std::string& sub) {
    return skivTargets.remove(SKIVTargetTable::key(getName(), sub));
}

void Component::populateSKIVMap(SKIVMap& map, const std::string& prefix) {
    skivTargets.contribute(map, prefix);
    if (internalControlPort.populateSKIVMap.isUnbound()) return;
    std::string childPrefix = prefix;
    if (!getName().empty()) childPrefix += getName() + ".";
    internalControlPort.populateSKIVMap(map, childPrefix);
}

void Component::populateSKIVMapThunk(void* self, SKIVMap& map, const std::string& prefix) {
    static_cast<Component*>(self)->populateSKIVMap(map, prefix);
}

void Component::bindPopulateSKIVMap() {
    controlPort.populateSKIVMap.bindFunction(this, &populateSKIVMapThunk);
}

void Component::message(const std::string& text, int level) {
    qnreports::observe(level, text);
    if (!controlPort.message.isUnbound()) {
        controlPort.message(text, level);
        return;
    }
    std::cout << levelPrefix(level) << text << std::endl;
    if (level == Fatal) std::abort();
}

void Component::messagef(int level, const char* format, ...) {
    // One formatter per message: a message handler may itself send a message.
    tv::TvPrintfHelper formatter;
    va_list args;
    va_start(args, format);
    const std::string text = formatter.format(format, args);
    va_end(args);
    message(text, level);
}

}  // namespace tq
