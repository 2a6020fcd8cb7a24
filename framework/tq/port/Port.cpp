#include "framework/tq/port/Port.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <unordered_set>

#include "framework/checkpoint/TextScan.h"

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

namespace {

// The first link to `other` made at `order` goes; the others keep their order.
template <class Links>
void eraseFirst(Links& links, const Port* other, uint64_t order) {
    auto at = std::find_if(links.begin(), links.end(),
                           [&](const auto& l) { return l.other == other && l.order == order; });
    if (at != links.end()) links.erase(at);
}

// Every link to `other` goes; the others keep their order.
template <class Links>
void eraseAll(Links& links, const Port* other) {
    links.erase(
        std::remove_if(links.begin(), links.end(), [&](const auto& l) { return l.other == other; }),
        links.end());
}

}  // namespace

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
            eraseFirst(other->noticeLinks_, port, link.order);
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
    eraseAll(noticeLinks_, other);
    eraseAll(other->noticeLinks_, this);
}

void Port::dropNoticeLinks() {
    // Walked in place: only the other ports' lists change (a link to itself is skipped).
    for (const NoticeLink& link : noticeLinks_)
        if (link.other != this) eraseAll(link.other->noticeLinks_, this);
    noticeLinks_.clear();
}

bool Port::findNamesDistinct() {
    // A name is compared with the ones before it only when one of them fell in its bucket (by
    // length and end characters): a protocol's names nearly all differ there.
    names_ = Names::Distinct;
    uint64_t seen[2] = {0, 0};
    for (size_t i = 0; i < behaviours.size(); ++i) {
        const std::string_view name = behaviours[i].name;
        const size_t key = name.empty() ? 0
                                        : name.size() * 31 + static_cast<unsigned char>(name[0]) +
                                              static_cast<unsigned char>(name.back()) * 7;
        uint64_t& word = seen[(key >> 6) & 1];
        const uint64_t bit = uint64_t(1) << (key & 63);
        if (word & bit) {
            for (size_t j = 0; j < i; ++j) {
                if (behaviours[j].name == name) {
                    names_ = Names::Repeated;
                    return false;
                }
            }
        }
        word |= bit;
    }
    return true;
}

void Port::addBehaviour(const std::string& name, ConnectorBase* connector) {
    names_ = Names::Unknown;
    behaviours.push_back({keptName(name), connector});
    connector->setName(name);
    connector->setParent(this);
}

void Port::addFixedBehaviour(std::string_view name, ConnectorBase* connector) {
    names_ = Names::Unknown;
    behaviours.push_back({name, connector});
    connector->setFixedName(name.data());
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
    if (!target || target->isNullPort()) return false;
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
        auto match = target->findBehaviour(entry.name, i);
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
        auto match = target->findBehaviour(entry.name, i);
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
    for (size_t i = 0; i < behaviours.size(); ++i) {
        const BehaviourEntry& entry = behaviours[i];
        auto match = target->findBehaviour(entry.name, i);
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
