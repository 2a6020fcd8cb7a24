// A port: a named table of behaviour connectors plus a protocol id. Connecting two ports joins
// their connectors pair by pair, matching behaviours by name.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The connector templates, with the declarations of the instances compiled once in the library.
#include "framework/tq/port/ConnectorInstances.h"
#include "framework/tq/port/Interceptor.h"
#include "framework/tq/support/InlineList.h"

namespace tq {

class Port : public Connectable, public InvokeBase {
  public:
    struct BehaviourEntry {
        // A literal, or a copy kept for the rest of the process: a board registers behaviours
        // by the hundred thousand, nearly all under literal names.
        std::string_view name;
        ConnectorBase* connector;
    };
    using BehaviourTable = std::vector<BehaviourEntry>;

    // Texts of a fatal connection failure.
    static constexpr const char* kCannotConnect = "  Cannot connect the following two behaviors:";
    static constexpr const char* kDumpsBegin = "----- detailed dumps of failing connectors -----";
    static constexpr const char* kDumpsEnd = "----- end detailed dumps of failing connectors -----";

    Port();
    ~Port() override;

    // Registers a connector (not owned unless the port is a clone) under a behaviour name; the
    // connector takes the name and the port as parent.
    void addBehaviour(const std::string& name, ConnectorBase* connector);
    // A literal name: the connector keeps it without a copy.
    template <std::size_t N>
    void addBehaviour(const char (&name)[N], ConnectorBase* connector) {
        // Measured where the literal is seen: the compiler counts it, not the run.
        addFixedBehaviour(std::string_view(name, std::char_traits<char>::length(name)), connector);
    }
    // Accepts only a well-formed protocol id ("ZYL::pv.PVBus"); otherwise keeps the old one.
    // For a protocol that knows its behaviour count: the table is then allocated once.
    void reserveBehaviours(std::size_t count) { behaviours.reserve(count); }
    bool setProtocolID(const std::string& id);
    std::string getProtocolID() const { return protocolId; }
    BehaviourTable::iterator findBehaviour(std::string_view name);
    // The same, looked for at `hint` first: where no name is in the table twice, the one
    // found there is the first. Ports of one protocol list their behaviours in one order.
    BehaviourTable::iterator findBehaviour(std::string_view name, std::size_t hint) {
        if (hint < behaviours.size() && namesDistinct()) {
            const std::string_view there = behaviours[hint].name;
            // Names from one literal are one text: no comparison of the characters.
            if ((there.data() == name.data() && there.size() == name.size()) || there == name)
                return behaviours.begin() + static_cast<std::ptrdiff_t>(hint);
        }
        return findBehaviour(name);
    }
    BehaviourTable::iterator behavioursEnd() { return behaviours.end(); }
    const BehaviourTable& getBehaviours() const { return behaviours; }
    // The connector registered under the name, or null.
    ConnectorBase* findConnector(std::string_view name);

    // Connects each behaviour to the first same-named behaviour of the target; an incompatible
    // pair is a configuration error that ends the process.
    bool connectBehaviours(Port* target, const InterceptorHandle& label);
    bool disconnectBehaviours(Port* target);

    bool connectTo(Connectable* other) override;
    bool connectToWithInterceptor(Connectable* other, const InterceptorHandle& handle) override;
    bool isCompatibleWith(Connectable* other) override;
    bool disconnectFrom(Connectable* other) override;
    void disconnectAll() override;
    void dump() override;
    Port* asPort() override { return this; }
    const Port* asPort() const override { return this; }
    Connectable* getTarget() const override { return const_cast<Port*>(this); }
    Connectable* clone() override;
    void attachCallList() override {}
    void detachCallList() override {}

    bool ownsConnectors() const { return ownsBehaviours; }
    // The port a failed lookup returns: it connects to nothing.
    virtual bool isNullPort() const { return false; }

    // Told before and after the port's connections change; peers, so both owners hear it.
    // Made when first asked for: most ports of a board are heard by nobody. Until then a port
    // keeps only the ports it was linked to; the first ask makes the notices of its whole net
    // and links them as the ports were linked, in the same order.
    PeerConnector<void()>& portConnectionChanging() { return notices().changing; }
    PeerConnector<void()>& portConnectionChanged() { return notices().changed; }

  private:
    struct Notices {
        PeerConnector<void()> changing;
        PeerConnector<void()> changed;
    };
    // A link between two ports without notices, kept on both (once for a port linked to itself).
    struct NoticeLink {
        Port* other;
        uint64_t order;  // when it was made: the net's links are made again in this order
    };
    // Nearly every port is linked to one other.
    using NoticeLinks = InlineList<NoticeLink, 1>;
    Notices& notices();
    void makeNotices();
    void makeNoticesOfNet();
    void dropNoticeLinksTo(Port* other);
    void dropNoticeLinks();
    std::unique_ptr<Notices> notices_;
    NoticeLinks noticeLinks_;
    static std::atomic<uint64_t> noticeLinkOrder_;

  protected:
    std::string protocolId;
    BehaviourTable behaviours;
    bool ownsBehaviours = false;

  private:
    // Whether no name is in the table twice: found out when first asked after a change.
    bool namesDistinct() {
        return names_ == Names::Distinct || (names_ == Names::Unknown && findNamesDistinct());
    }
    bool findNamesDistinct();
    enum class Names : uint8_t { Unknown, Distinct, Repeated };
    Names names_ = Names::Unknown;

    // `name` ends where a terminating zero follows it.
    void addFixedBehaviour(std::string_view name, ConnectorBase* connector);
    // Null for a notice not made yet: a port without its notices has nobody to tell.
    static void notify(PeerConnector<void()>* connector);
    PeerConnector<void()>* changingIfMade() { return notices_ ? &notices_->changing : nullptr; }
    PeerConnector<void()>* changedIfMade() { return notices_ ? &notices_->changed : nullptr; }
    [[noreturn]] static void failConnection(std::string_view name, ConnectorBase* source,
                                            ConnectorBase* target);
};

}  // namespace tq
