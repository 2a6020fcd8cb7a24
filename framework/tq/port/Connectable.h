// Common base of ports and behaviour connectors.
#pragma once

#include <memory>
#include <string>

#include "framework/tq/component/Node.h"

namespace tq {

class Port;
class PeerConnectorBase;
class DirectedConnectorBase;

// What connectToWithInterceptor carries: an interceptor (ports) or an edge label (connectors).
class InterceptorHandleObject {
  public:
    virtual ~InterceptorHandleObject() = default;
};
using InterceptorHandle = std::shared_ptr<InterceptorHandleObject>;

class Connectable : public NodeImplWithBase<Node> {
  public:
    Connectable() : NodeImplWithBase<Node>("(unused connector)") {}

    std::string getTypeName() const override { return typeNameOf(typeid(*this)); }

    virtual bool connectTo(Connectable* other) = 0;
    virtual bool connectToWithInterceptor(Connectable* other, const InterceptorHandle& handle) = 0;
    virtual bool isCompatibleWith(Connectable* other) = 0;
    virtual bool disconnectFrom(Connectable* other) = 0;
    virtual void disconnectAll() = 0;
    // Diagnostic dump to standard output.
    virtual void dump() = 0;

    // Kind queries without run-time type lookups; null means "another kind".
    virtual Port* asPort() { return nullptr; }
    virtual const Port* asPort() const { return nullptr; }
    virtual PeerConnectorBase* asPeerConnector() { return nullptr; }
    virtual const PeerConnectorBase* asPeerConnector() const { return nullptr; }
    virtual DirectedConnectorBase* asDirectedConnector() { return nullptr; }
    virtual const DirectedConnectorBase* asDirectedConnector() const { return nullptr; }
    virtual void* asExtension() { return nullptr; }
    virtual const void* asExtension() const { return nullptr; }

    // A new connectable of the same concrete type, unbound and unconnected.
    virtual Connectable* clone() = 0;
    virtual void attachCallList() = 0;
    virtual void detachCallList() = 0;

    const std::string& protocolIdRef() const { return protocolId; }

  protected:
    // Only ports use it; it stays empty in connectors.
    std::string protocolId;
};

}  // namespace tq
