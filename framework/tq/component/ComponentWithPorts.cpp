#include "framework/tq/component/ComponentWithPorts.h"

#include <algorithm>

#include "framework/tq/port/Port.h"

namespace tq {

ComponentWithPorts::ComponentWithPorts(const std::string& name)
    : NodeImplWithBase<ComponentBase>(name) {}

ComponentWithPorts::~ComponentWithPorts() {
    std::vector<ComponentBase*> children;
    children.swap(children_);
    for (ComponentBase* child : children) delete child;
}

Port* ComponentWithPorts::findPort(const std::string& name, uint32_t index) {
    return findPort(indexedPortName(name, index));
}

Port* ComponentWithPorts::findPort(const std::string& name) { return ports_.find(name, *this); }

bool ComponentWithPorts::childAdded(ComponentBase*) { return true; }
void ComponentWithPorts::childRemoved(ComponentBase*) {}
void ComponentWithPorts::populateChildSKIVMaps(SKIVMap&, const std::string&) {}

void ComponentWithPorts::populateSKIVMap(SKIVMap& map, const std::string& prefix) {
    targets_.contribute(map, prefix);
    populateChildSKIVMaps(map, prefix);
}

bool ComponentWithPorts::publishPeerPort(const std::string& name, Port* port) {
    ports_.publish(name, port, this);
    return true;
}

bool ComponentWithPorts::publishPeerPort(const std::string& name, Port* port, uint32_t index) {
    return publishPeerPort(indexedPortName(name, index), port);
}

void ComponentWithPorts::unpublishPorts(const std::string& name, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) ports_.unpublish(indexedPortName(name, i));
}

bool ComponentWithPorts::addChild(ComponentBase* child) {
    children_.push_back(child);
    child->setParent(this);
    return childAdded(child);
}

void ComponentWithPorts::removeChild(ComponentBase* child) {
    children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
    childRemoved(child);
}

void ComponentWithPorts::registerSKIVTarget(const std::string& sub, ksnapi::CAInterface* target) {
    targets_.add(SKIVTargetTable::key(getName(), sub), target);
}

ksnapi::CAInterface* ComponentWithPorts::unregisterSKIVTarget(const std::string& sub) {
    return targets_.remove(SKIVTargetTable::key(getName(), sub));
}

}  // namespace tq
