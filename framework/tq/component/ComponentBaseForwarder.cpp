#include "framework/tq/component/ComponentBaseForwarder.h"

#include <stdexcept>

#include "framework/tq/component/ComponentFactory.h"
#include "framework/tq/port/NullPort.h"
#include "framework/tq/port/Port.h"

namespace tq {

ComponentBaseForwarder::~ComponentBaseForwarder() { delete target; }

std::string ComponentBaseForwarder::getName() const {
    return target ? target->getName() : std::string();
}

std::string ComponentBaseForwarder::getTypeName() const {
    return target ? target->getTypeName() : typeNameOf(typeid(*this));
}

Node* ComponentBaseForwarder::getParent() const { return target ? target->getParent() : parent; }

void ComponentBaseForwarder::setParent(Node* newParent) {
    if (target)
        target->setParent(newParent);
    else
        parent = newParent;
}

std::string ComponentBaseForwarder::getHierarchicalName() const {
    return target ? target->getHierarchicalName() : std::string();
}

Port* ComponentBaseForwarder::findPort(const std::string& name, uint32_t index) {
    return target ? target->findPort(name, index) : NullPort::instance();
}

Port* ComponentBaseForwarder::findPort(const std::string& name) {
    return target ? target->findPort(name) : NullPort::instance();
}

ComponentBaseForwarder::InstantiationResult ComponentBaseForwarder::instantiateTarget(
    ComponentFactory* factory, const MTDomainsSpec& spec, const std::string& domainName,
    const std::string& instanceName, SimulationContext* context, const Params& params) {
    bool direct = spec.hasErrors || domainName.empty();
    if (!direct) {
        std::string tool;
        for (const MTDomainsSpec::Domain& domain : spec.domains) {
            if (domain.name != "tool") continue;
            if (domain.members.empty()) throw std::out_of_range("invalid vector<T> subscript");
            tool = domain.members.front().text;
            break;
        }
        direct = tool == "no_wrap";
    }
    InstantiationResult result;
    if (!direct || !factory) return result;
    ComponentBase* component = factory->instantiate(instanceName, context, params);
    result.component = component;
    result.target = component;
    return result;
}

bool ComponentBaseForwarder::connectFound(int kind, Port* targetPort, Port* port) {
    // The null port is shared process-wide: it must never take part in a connection.
    if (!port || !targetPort || targetPort->isNullPort()) return false;
    switch (kind) {
        case TargetDrives:
            return targetPort->connectBehaviours(port, InterceptorHandle());
        case DrivesTarget:
        case DrivesTargetToo:
            return port->connectBehaviours(targetPort, InterceptorHandle());
        default:
            return false;
    }
}

bool ComponentBaseForwarder::connectPort(int kind, const std::string& name, Port* port) {
    if (!target) return false;
    return connectFound(kind, findPort(name), port);
}

bool ComponentBaseForwarder::connectPortArray(int kind, const std::string& name, Port** ports,
                                              uint32_t count) {
    if (!target || !ports) return false;
    bool all = true;
    for (uint32_t i = 0; i < count; ++i)
        all = connectFound(kind, findPort(name, i), ports[i]) && all;
    return all;
}

}  // namespace tq
