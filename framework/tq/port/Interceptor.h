// Hook through which an outside object may take part in connects and disconnects and reroute
// calls along a list of connectors. The system installs none; the behaviour without one is what
// ports and connectors exhibit.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/tq/port/Connectable.h"

namespace tq {

class InvokeBase;
class Port;
class PeerConnectorBase;
class DirectedConnectorBase;
struct CallId;

// Answer of an interceptor to a connect request.
enum ConnectCode : int { ConnectLink = 0, ConnectRefuse = 1, ConnectDone = 2, ConnectFail = 3 };

class Interceptor : public InterceptorHandleObject {
  public:
    // The label of one connection edge.
    class EdgeLabel : public InterceptorHandleObject {
      public:
        EdgeLabel(Interceptor* owner, int32_t id) : interceptor(owner), labelId(id) {}
        ~EdgeLabel() override = default;
        virtual std::string describe() const = 0;

        Interceptor* interceptor;
        int32_t labelId;
    };

    class CallList;

    // Where a call-list walk stands.
    struct WalkContext {
        CallList* callList;
        uintptr_t datum;
        InvokeBase* invokeBase;
        const CallId* callId;
        uint64_t position;
    };

    class CallList {
      public:
        CallList() { valid.store(true); }
        virtual ~CallList() = default;
        // The invoke base to call next, or null at the end.
        virtual InvokeBase* next(WalkContext& context) = 0;

        // False makes the owning invoke base rebuild the list.
        std::atomic<bool> valid{false};
    };

    ~Interceptor() override = default;
    virtual std::shared_ptr<EdgeLabel> makeEdgeLabel(Port* source, Port* target) = 0;
    virtual int interceptDirectedConnect(EdgeLabel* label, DirectedConnectorBase* source,
                                         DirectedConnectorBase* target, bool compatible) = 0;
    virtual int interceptPeerConnect(EdgeLabel* label, PeerConnectorBase* source,
                                     PeerConnectorBase* target, bool compatible) = 0;
    virtual int interceptPortConnect(EdgeLabel* label, Port* source, Port* target) = 0;
    virtual void disconnectingAll(InvokeBase* self) = 0;
    virtual bool interceptDirectedDisconnect(DirectedConnectorBase* source,
                                             DirectedConnectorBase* target) = 0;
    virtual bool interceptPeerDisconnect(PeerConnectorBase* source, PeerConnectorBase* target) = 0;
    virtual bool interceptPortDisconnect(Port* source, Port* target) = 0;
    virtual void localChanged(InvokeBase* invokeBase, bool local) = 0;
    virtual void detach(InvokeBase* invokeBase) = 0;
    virtual void buildCallList(InvokeBase* invokeBase, std::shared_ptr<CallList>& callList,
                               bool& hasCallList, uintptr_t& datum) = 0;
};

// Interceptor state carried by ports and by the directed and peer connector kinds.
class InvokeBase {
  public:
    InvokeBase() = default;
    virtual ~InvokeBase();
    InvokeBase(const InvokeBase&) = delete;
    InvokeBase& operator=(const InvokeBase&) = delete;

    void setInterceptor(Interceptor* interceptor, uintptr_t data);
    Interceptor* getInterceptor() const {
        return interception_ ? interception_->interceptor : nullptr;
    }
    uintptr_t getInterceptorData() const { return interception_ ? interception_->data : 0; }
    // Rebuilds through the interceptor when empty or stale; empty unless a list was built.
    std::shared_ptr<Interceptor::CallList> getCallList();
    uintptr_t getCallListDatum() const { return interception_ ? interception_->callListDatum : 0; }
    // The object the invoke base belongs to: the port, or the connector's ConnectorBase; null
    // once the owner is gone (an interceptor told of the invoke base's end sees null).
    virtual Connectable* getTarget() const { return nullptr; }
    InvokeBase* getSelf() { return getTarget() ? this : nullptr; }

    // The interceptor for a connect: the other side's, else this side's, else the label's.
    static Interceptor* chooseForConnect(const InvokeBase* self, const InvokeBase* other,
                                         const InterceptorHandle& label);
    static Interceptor::EdgeLabel* labelOf(const InterceptorHandle& handle);

  private:
    // What an interceptor keeps on the object; apart, since every port and connector is an
    // invoke base and none is intercepted unless an interceptor is installed.
    struct Interception {
        Interceptor* interceptor = nullptr;
        uintptr_t data = 0;
        uintptr_t callListDatum = 0;
        bool hasCallList = false;
        std::shared_ptr<Interceptor::CallList> callList;
    };

    std::unique_ptr<Interception> interception_;
};

}  // namespace tq
