// Common base of ports and behaviour connectors.
#pragma once

#include <memory>
#include <string>
#include <string_view>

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

class Connectable : public Node {
  public:
    static constexpr const char* kUnnamed = "(unused connector)";

    Connectable() = default;
    // The connectable owns the name it was given at run time: it is neither copied nor moved.
    Connectable(const Connectable&) = delete;
    Connectable& operator=(const Connectable&) = delete;
    ~Connectable() override { delete name_; }

    // A fixed name (a literal, or any text that outlives the connectable) is kept as a pointer:
    // a board makes connectors by the hundred thousand, and copies of their default names and
    // of the ports' own connector names cost an allocation each.
    std::string getName() const override {
        if (fixedName_) return fixedName_;
        return name_ ? *name_ : std::string();
    }
    // Whether getName() would give `name`, without making the copy.
    bool nameIs(std::string_view name) const {
        if (fixedName_) return name == fixedName_;
        return name_ ? name == *name_ : name.empty();
    }
    Node* getParent() const override { return parent_; }
    void setParent(Node* parent) override { parent_ = parent; }
    void setName(const std::string& name) {
        if (name_)
            *name_ = name;
        else
            name_ = new std::string(name);
        fixedName_ = nullptr;
    }
    void setFixedName(const char* name) {
        if (name_) {
            delete name_;
            name_ = nullptr;
        }
        fixedName_ = name;
    }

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

  private:
    Node* parent_ = nullptr;
    const char* fixedName_ = kUnnamed;
    // A name made at run time only: most have a fixed one. A plain pointer, not a smart one:
    // every connector of every port is made and destroyed through here, and an unoptimised
    // build calls through each of a smart pointer's layers.
    std::string* name_ = nullptr;
};

}  // namespace tq
