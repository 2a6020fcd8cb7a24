// Component factories: create components by type and describe them (their target records and
// parameter descriptions) in a list of target-info entries, one per instance below the
// factory's own component.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/tq/param/Params.h"

namespace ksnapi {
struct SKIVTargetInfo_t;
struct SKIVParameterInfo_t;
}  // namespace ksnapi

namespace tq {

class ComponentBase;
class SimulationContext;

// One entry of a factory's target-info list. The record and the parameter array belong to
// whoever made them (usually a process-wide description); the entry only points at them.
struct TargetInfoEntry {
    const ksnapi::SKIVTargetInfo_t* targetInfo = nullptr;
    uint32_t parameterCount = 0;
    const ksnapi::SKIVParameterInfo_t* parameters = nullptr;
    // Empty for the factory's own component, else the instance path below it.
    std::string instanceName;
};

class ComponentFactory {
  public:
    virtual ~ComponentFactory() = default;
    // Drops the caller's reference; the last one destroys the factory.
    virtual void release() = 0;
    virtual uint32_t getTargetInfoCount() = 0;
    // The entry whose instance name equals the text exactly, or null.
    virtual const TargetInfoEntry* findTargetInfo(const std::string& instanceName) = 0;
    // Null when the index is not below the count.
    virtual const TargetInfoEntry* getTargetInfo(uint32_t index) = 0;
    // A new component owned by the caller, or null.
    virtual ComponentBase* instantiate(const std::string& instanceName, SimulationContext* context,
                                       const Params& params) = 0;
};

class BasicComponentFactory : public ComponentFactory {
  public:
    BasicComponentFactory() = default;
    // Frees the entries only, never the records or parameter arrays they point to.
    ~BasicComponentFactory() override = default;

    void release() override;
    uint32_t getTargetInfoCount() override;
    const TargetInfoEntry* findTargetInfo(const std::string& instanceName) override;
    const TargetInfoEntry* getTargetInfo(uint32_t index) override;

    void addRef() { ++references; }

    // Appends a copy of the entry under a new instance name (the entry may be one of this
    // list's own).
    void addParameter(const TargetInfoEntry& entry, std::string instanceName);
    // Appends the child factory's entries: a named one under prefix + "." + name, the child's
    // own (unnamed) one under the prefix when includeUnnamed is set. The child is not released.
    void addChildParameters(ComponentFactory* child, std::string prefix, bool includeUnnamed);

    const std::vector<TargetInfoEntry>& entries() const { return targetInfos; }

  protected:
    std::vector<TargetInfoEntry> targetInfos;

  private:
    uint32_t references = 1;
};

// The reference-counted factory base of hand-written components (count 1 at creation, the last
// release deletes it); they implement instantiate.
class TVComponentFactory : public BasicComponentFactory {};

}  // namespace tq
