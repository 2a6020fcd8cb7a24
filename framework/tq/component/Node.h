// Named objects of the component tree and of connections.
#pragma once

#include <string>
#include <typeinfo>

namespace tq {

// Readable name of a run-time type ("tq::Port" rather than the mangled form).
std::string typeNameOf(const std::type_info& type);

// Every object with a place in the component tree or in a connection.
class Node {
  public:
    virtual ~Node() = default;
    virtual std::string getName() const = 0;
    virtual std::string getTypeName() const = 0;
    virtual Node* getParent() const = 0;
    virtual void setParent(Node* parent) = 0;
    // The parent's hierarchical name, ".", the own name; the own name at the root. Nothing is
    // cached, so a later setParent shows at once.
    virtual std::string getHierarchicalName() const;

    // The instance name as a new string (the "%s" of component messages).
    std::string getNameString() const { return getName(); }
};

// Holds the node state (name, parent) for a base B (Node, or ComponentBase for components).
template <class B>
class NodeImplWithBase : public B {
  public:
    explicit NodeImplWithBase(const std::string& name = std::string()) : name_(name) {}

    std::string getName() const override { return name_; }
    Node* getParent() const override { return parent_; }
    void setParent(Node* parent) override { parent_ = parent; }

    // Replaces the own name; nothing else changes.
    void setName(const std::string& name) { name_ = name; }
    const std::string& nameRef() const { return name_; }

  private:
    Node* parent_ = nullptr;
    std::string name_;
};

}  // namespace tq
