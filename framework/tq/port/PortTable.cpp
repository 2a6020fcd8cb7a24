/*
 * Maps names to ports through raw pointers that are never deleted here. An entry must go before
 * its port is destroyed, because a failed find() calls into every port still listed.
 */
#include "framework/tq/port/PortTable.h"

#include <iostream>

#include "framework/tq/port/NullPort.h"

namespace tq {

void PortTable::publish(const std::string& name, Port* port, Node* owner) {
    // One walk of the table: the entry is made only when the name is new.
    if (!ports_.try_emplace(name, port).second) {
        std::cout << "publishPeerPort(" << name << ", " << port->getHierarchicalName() << " @"
                  << static_cast<const void*>(port) << kAlreadyExists << std::endl;
    }
    if (!port->nameIs(name)) port->setName(name);
    port->setParent(owner);
}

Port* PortTable::lookup(const std::string& name) const {
    auto it = ports_.find(name);
    return it == ports_.end() ? nullptr : it->second;
}

Port* PortTable::find(const std::string& name, const Node& owner) const {
    if (Port* port = lookup(name)) return port;
    std::cout << "findPort() failed for '" << name << "' in " << owner.getHierarchicalName() << " ("
              << owner.getTypeName() << ")" << std::endl;
    std::cout << "Published ports are:" << std::endl;
    for (const auto& [published, port] : ports_)
        std::cout << "\t" << published << "\t" << port->getTypeName() << std::endl;
    // Port::connectBehaviours refuses a target whose isNullPort() is true, so a failed lookup used
    // as a target makes connecting return false.
    return NullPort::instance();
}

Port* PortTable::unpublish(const std::string& name) {
    auto it = ports_.find(name);
    if (it == ports_.end()) return nullptr;
    // Read before the erase, which destroys the entry but not the port; its name and parent stay
    // as publish() set them.
    Port* port = it->second;
    ports_.erase(it);
    return port;
}

// Removes one entry per call, in name order: a port entered as "a" and "b" loses "a" first and
// stays reachable as "b".
bool PortTable::unpublish(Port* port) {
    for (auto it = ports_.begin(); it != ports_.end(); ++it) {
        if (it->second == port) {
            ports_.erase(it);
            return true;
        }
    }
    return false;
}

}  // namespace tq
