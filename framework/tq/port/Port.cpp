#include "framework/tq/port/Port.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <unordered_set>

#include "framework/checkpoint/TextScan.h"
#include "framework/tq/port/NullPort.h"

namespace tq {

namespace {

// A behaviour name made at run time, kept as long as the process: the entries view it. Such
// names are rare (copies of ports, tests), and each text is kept once.
std::string_view keptName(const std::string& name) {
    // Never destroyed: a port still in use while the process ends may look its names up.
    static std::mutex* lock = new std::mutex;
    static auto* names = new std::unordered_set<std::string>;
    std::lock_guard<std::mutex> hold(*lock);
    return *names->insert(name).first;
}

}  // namespace

std::atomic<uint64_t> Port::noticeLinkOrder_{0};

Port::Port() { setFixedName("(unpublished port)"); }

Port::~Port() {
    dropNoticeLinks();
    if (ownsBehaviours) {
        for (BehaviourEntry& entry : behaviours) delete entry.connector;
    }
    behaviours.clear();
}

Port::Notices& Port::notices() {
    if (!notices_) {
        makeNotices();
        if (!noticeLinks_.empty()) makeNoticesOfNet();
    }
    return *notices_;
}

void Port::makeNotices() {
    notices_ = std::make_unique<Notices>();
    notices_->changing.setFixedName("portConnectionChanging");
    notices_->changing.setParent(this);
    notices_->changed.setFixedName("portConnectionChanged");
    notices_->changed.setParent(this);
}

// Every port reached through kept links gets its notices, and each kept link becomes the link
// of the two ports' notices, in the order the ports were linked: so each notice lists its peers
// and a net calls its listeners as if the notices had been linked all along.
void Port::makeNoticesOfNet() {
    struct Taken {
        uint64_t order;
        Port* from;
        Port* to;
    };
    std::vector<Port*> net{this};
    std::vector<Taken> links;
    for (size_t i = 0; i < net.size(); ++i) {
        Port* port = net[i];
        NoticeLinks kept;
        kept.swap(port->noticeLinks_);
        for (const NoticeLink& link : kept) {
            Port* other = link.other;
            links.push_back({link.order, port, other});
            if (other == port) continue;
            // Taken once, from the port that reaches it first; the other side forgets it.
            auto& theirs = other->noticeLinks_;
            auto at = std::find_if(theirs.begin(), theirs.end(), [&](const NoticeLink& l) {
                return l.other == port && l.order == link.order;
            });
            if (at != theirs.end()) theirs.erase(at);
            // A port of the net has its notices as soon as it is reached.
            if (!other->notices_) {
                other->makeNotices();
                net.push_back(other);
            }
        }
    }
    std::sort(links.begin(), links.end(),
              [](const Taken& x, const Taken& y) { return x.order < y.order; });
    for (const Taken& link : links) {
        link.from->notices_->changing.connectTo(&link.to->notices_->changing);
        link.from->notices_->changed.connectTo(&link.to->notices_->changed);
    }
}

void Port::dropNoticeLinksTo(Port* other) {
    auto gone = [&](Port* from, Port* to) {
        auto& list = from->noticeLinks_;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const NoticeLink& l) { return l.other == to; }),
                   list.end());
    };
    gone(this, other);
    gone(other, this);
}

void Port::dropNoticeLinks() {
    NoticeLinks kept;
    kept.swap(noticeLinks_);
    for (const NoticeLink& link : kept) {
        if (link.other == this) continue;
        auto& list = link.other->noticeLinks_;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const NoticeLink& l) { return l.other == this; }),
                   list.end());
    }
}

void Port::addBehaviour(const std::string& name, ConnectorBase* connector) {
    behaviours.push_back({keptName(name), connector});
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

Port::BehaviourTable::iterator Port::findBehaviour(std::string_view name) {
    for (auto it = behaviours.begin(); it != behaviours.end(); ++it)
        if (it->name == name) return it;
    return behaviours.end();
}

ConnectorBase* Port::findConnector(std::string_view name) {
    auto it = findBehaviour(name);
    return it == behaviours.end() ? nullptr : it->connector;
}

void Port::notify(PeerConnector<void()>* connector) {
    // Asked at every connection: a net nobody listens on is told apart without regrouping it.
    if (!connector || connector->knownUnbound()) return;
    if (!connector->isUnbound()) (*connector)();
}

void Port::failConnection(std::string_view name, ConnectorBase* source, ConnectorBase* target) {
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
        if (!notices_ && !target->notices_ && !label) {
            // Nobody listens on either net: keep the link until someone does.
            const uint64_t order = noticeLinkOrder_.fetch_add(1, std::memory_order_relaxed);
            noticeLinks_.push_back({target, order});
            if (target != this) target->noticeLinks_.push_back({this, order});
        } else {
            portConnectionChanging().connectToWithInterceptor(&target->portConnectionChanging(),
                                                              label);
            portConnectionChanged().connectToWithInterceptor(&target->portConnectionChanged(),
                                                             label);
        }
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
    // Notices not made are not linked: only the kept links go. Otherwise the target's are
    // made for an interceptor of these to be asked as before.
    if (!notices_) {
        dropNoticeLinksTo(target);
        return true;
    }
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
    if (!notices_) {
        dropNoticeLinks();
        return;
    }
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
        connector->setName(std::string(entry.name));
        connector->setParent(copy);
    }
    copy->protocolId = protocolId;
    copy->ownsBehaviours = true;
    return copy;
}

}  // namespace tq
