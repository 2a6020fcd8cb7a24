// The published-port table that every component base keeps: publication under a name (the
// first port of a name stays), lookup with the failure report and the null port.
#pragma once

#include <map>
#include <string>

namespace tq {

class Node;
class Port;

class PortTable {
  public:
    static constexpr const char* kAlreadyExists = ") : a port with that name already exists!";

    // Enters the port (a duplicate name prints a line and keeps the first), then renames the
    // port and makes `owner` its parent.
    void publish(const std::string& name, Port* port, Node* owner);
    // The port, or the null port after printing the report naming `owner`.
    Port* find(const std::string& name, const Node& owner) const;
    Port* lookup(const std::string& name) const;
    Port* unpublish(const std::string& name);
    bool unpublish(Port* port);
    void clear() { ports_.clear(); }
    const std::map<std::string, Port*>& entries() const { return ports_; }

  private:
    std::map<std::string, Port*> ports_;
};

}  // namespace tq
