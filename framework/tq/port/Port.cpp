#include "framework/tq/port/Port.h"

#include <cstdlib>
#include <iostream>

#include "framework/checkpoint/TextScan.h"
#include "framework/tq/port/NullPort.h"

namespace tq {

Port::Port() { setFixedName("(unpublished port)"); }

Port::~Port() {
    if (ownsBehaviours) {
        for (BehaviourEntry& entry : behaviours) delete entry.connector;
    }
    behaviours.clear();
}

Port::Notices& Port::notices() {
    if (!notices_) {
        notices_ = std::make_unique<Notices>();
        notices_->changing.setFixedName("portConnectionChanging");
        notices_->changing.setParent(this);
        notices_->changed.setFixedName("portConnectionChanged");
        notices_->changed.setParent(this);
    }
    return *notices_;
}

void Port::addBehaviour(const std::string& name, ConnectorBase* connector) {
    behaviours.push_back({name, connector});
    connector->setName(name);
    connector->setParent(this);
}

void Port::addFixedBehaviour(const char* name, ConnectorBase* connector) {
    behaviours.push_back({name, connector});
    connector->setFixedName(name);
    connector->setParent(this);
}

bool Port::setProtocolID(const std::string& id) {
    if (!cp::checkProtocolId(id, 0, cp::kTextEnd).ok) return false;
    protocolId = id;
    return true;
}

Port::BehaviourTable::iterator Port::findBehaviour(const std::string& name) {
    for (auto it = behaviours.begin(); it != behaviours.end(); ++it)
        if (it->name == name) return it;
    return behaviours.end();
}

ConnectorBase* Port::findConnector(const std::string& name) {
    auto it = findBehaviour(name);
    return it == behaviours.end() ? nullptr : it->connector;
}

void Port::notify(PeerConnector<void()>* connector) {
    // Asked at every connection: a net nobody listens on is told apart without regrouping it.
    if (!connector || connector->knownUnbound()) return;
    if (!connector->isUnbound()) (*connector)();
}

void Port::failConnection(const std::string& name, ConnectorBase* source, ConnectorBase* target) {
    std::ostream& os = std::cout;
    const std::string sourcePath = source->getHierarchicalName();
    const std::string targetPath = target->getHierarchicalName();
    os << "Connecting '" << name << "' from " << sourcePath << " to " << targetPath << " : FAILED"
       << std::endl;
    os << std::endl;
    os << "*** ERROR: incompatible '" << name << "' behavior in port protocols." << std::endl;
    os << kCannotConnect << std::endl;
    os << "    Source: \"" << sourcePath << "\" (" << source->getTypeName() << ")" << std::endl;
    os << "    Target: \"" << targetPath << "\" (" << target->getTypeName() << ")" << std::endl;
    os << std::endl;
    os << kDumpsBegin << std::endl;
    source->dump();
    target->dump();
    os << kDumpsEnd << std::endl;
    os << std::endl;
    std::cerr.flush();
    std::exit(1);
}

bool Port::connectBehaviours(Port* target, const InterceptorHandle& label) {
    // The port of a failed lookup: refuse instead of reporting a connection that joins nothing.
    if (!target || dynamic_cast<NullPort*>(target)) return false;
    int code = ConnectLink;
    if (Interceptor* interceptor = chooseForConnect(this, target, label))
        code = interceptor->interceptPortConnect(labelOf(label), this, target);
    if (code == ConnectDone) return true;
    if (code == ConnectFail) return false;
    if (code == ConnectLink) {
        portConnectionChanging().connectToWithInterceptor(&target->portConnectionChanging(), label);
        portConnectionChanged().connectToWithInterceptor(&target->portConnectionChanged(), label);
    }
    notify(changingIfMade());
    for (size_t i = 0; i < behaviours.size(); ++i) {
        // Copy: a notification handler may not change the table, but the entry is read after
        // calls into other code.
        const BehaviourEntry entry = behaviours[i];
        auto match = target->findBehaviour(entry.name);
        if (match == target->behaviours.end()) continue;
        if (!entry.connector->connectToWithInterceptor(match->connector, label))
            failConnection(entry.name, entry.connector, match->connector);
    }
    notify(changedIfMade());
    return true;
}

bool Port::disconnectBehaviours(Port* target) {
    if (!target) return false;
    bool handled = getInterceptor() && getInterceptor()->interceptPortDisconnect(this, target);
    notify(changingIfMade());
    for (size_t i = 0; i < behaviours.size(); ++i) {
        const BehaviourEntry entry = behaviours[i];
        auto match = target->findBehaviour(entry.name);
        if (match != target->behaviours.end()) entry.connector->disconnectFrom(match->connector);
    }
    notify(changedIfMade());
    if (handled) return true;
    // Notices not made were never linked; the target's are made for an interceptor of these to
    // be asked as before.
    if (!notices_) return true;
    portConnectionChanging().disconnectFrom(&target->portConnectionChanging());
    portConnectionChanged().disconnectFrom(&target->portConnectionChanged());
    return true;
}

bool Port::connectTo(Connectable* other) {
    Port* target = other ? other->asPort() : nullptr;
    if (!target) return false;
    return connectBehaviours(target, InterceptorHandle());
}

bool Port::connectToWithInterceptor(Connectable* other, const InterceptorHandle& handle) {
    Port* target = other ? other->asPort() : nullptr;
    if (!target) return false;
    InterceptorHandle label;
    if (auto* interceptor = dynamic_cast<Interceptor*>(handle.get()))
        label = interceptor->makeEdgeLabel(this, target);
    return connectBehaviours(target, label);
}

bool Port::isCompatibleWith(Connectable* other) {
    Port* target = other ? other->asPort() : nullptr;
    if (!target) return false;
    for (const BehaviourEntry& entry : behaviours) {
        auto match = target->findBehaviour(entry.name);
        if (match == target->behaviours.end()) return false;
        if (!entry.connector->isCompatibleWith(match->connector)) return false;
    }
    return true;
}

bool Port::disconnectFrom(Connectable* other) {
    Port* target = other ? other->asPort() : nullptr;
    if (!target) return false;
    return disconnectBehaviours(target);
}

void Port::disconnectAll() {
    if (getInterceptor()) getInterceptor()->disconnectingAll(getSelf());
    notify(changingIfMade());
    for (size_t i = 0; i < behaviours.size(); ++i) behaviours[i].connector->disconnectAll();
    notify(changedIfMade());
    if (!notices_) return;
    notices_->changing.disconnectAll();
    notices_->changed.disconnectAll();
}

void Port::dump() {
    std::cout << "<<< Port: " << getHierarchicalName() << "\n";
    for (BehaviourEntry& entry : behaviours) entry.connector->dump();
    portConnectionChanging().dump();
    portConnectionChanged().dump();
    if (!protocolId.empty()) std::cout << "ProtocolID : Protocol[" << protocolId << "]\n";
    std::cout << ">>> Port: " << getHierarchicalName() << "\n";
    std::cout.flush();
}

Connectable* Port::clone() {
    Port* copy = new Port;
    for (BehaviourEntry& entry : behaviours) {
        Connectable* twin = entry.connector->clone();
        auto* connector = dynamic_cast<ConnectorBase*>(twin);
        copy->behaviours.push_back({entry.name, connector});
        connector->setName(entry.name);
        connector->setParent(copy);
    }
    copy->protocolId = protocolId;
    copy->ownsBehaviours = true;
    return copy;
}

}  // namespace tq
