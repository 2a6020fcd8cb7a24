// Interfaces reached by name and revision, and the common table behind those answers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ksnapi {

using if_name_t = const char*;
using if_rev_t = uint32_t;

class CAInterface {
  public:
    virtual ~CAInterface() = default;
    // The interface `name` at revision `minRevision` or newer, or null. When found, its
    // revision is stored through `revisionOut` when that is not null.
    virtual CAInterface* ObtainInterface(if_name_t name, if_rev_t minRevision,
                                         if_rev_t* revisionOut) = 0;
};

class CAInterfaceRegistryIF : public CAInterface {
  public:
    // Visited once per entry, in name order.
    class Visitor {
      public:
        virtual ~Visitor() = default;
        virtual void visit(if_name_t name, if_rev_t revision) = 0;
    };

    virtual void RegisterInterface(if_name_t name, if_rev_t revision, CAInterface* interface) = 0;
    virtual void UnregisterInterface(if_name_t name) = 0;
    virtual void enumerate(Visitor& visitor) = 0;
    virtual if_name_t getRegistryName() = 0;
};

// A named map from interface name to (revision, interface). The interfaces are not owned.
class CAInterfaceRegistry : public CAInterfaceRegistryIF {
  public:
    static constexpr const char* kNewerRevisionRequested =
        "Error: Newer revision '%u' of interface '%s' requested than available (%u).\n       %s";

    // Registers itself as "ksnapi.CAInterface" revision 0 and, with `registerAsRegistry`, as
    // "ksnapi.CAInterfaceRegistry" revision 0.
    CAInterfaceRegistry(if_name_t registryName, bool registerAsRegistry);
    ~CAInterfaceRegistry() override = default;
    CAInterfaceRegistry(const CAInterfaceRegistry&) = delete;
    CAInterfaceRegistry& operator=(const CAInterfaceRegistry&) = delete;

    CAInterface* ObtainInterface(if_name_t name, if_rev_t minRevision,
                                 if_rev_t* revisionOut) override;
    // Ignores a null interface and a null or empty name. An entry already present is replaced
    // when the new revision is at least the registered one and kept otherwise.
    void RegisterInterface(if_name_t name, if_rev_t revision, CAInterface* interface) override;
    void UnregisterInterface(if_name_t name) override;
    void enumerate(Visitor& visitor) override;
    if_name_t getRegistryName() override;

    // Reports requests for a newer revision than registered on standard error, ending with
    // `hint`. The hint is not copied: it must outlive the registry.
    virtual void enableErrorMessages(const char* hint);

  private:
    struct Entry {
        std::string name;
        if_rev_t revision;
        CAInterface* interface;
    };
    // The first entry not ordered before the name.
    std::vector<Entry>::iterator position(std::string_view name);

    // Bytewise name order, shorter first on a common prefix: a registry holds a dozen or so
    // entries, and every debug interface of a board has one.
    std::vector<Entry> entries_;
    std::string registryName_;
    bool errorMessages_ = false;
    const char* errorHint_ = nullptr;
};

}  // namespace ksnapi
