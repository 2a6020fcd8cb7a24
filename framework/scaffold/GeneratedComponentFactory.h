// The factories of the generated components. Each component's file names its factory with
// QN_COMPONENT_FACTORY(Component, Description): the class <Component>_ComponentFactoryClass and
// the exported getter <Component>_GetFactory, which hands out a fresh factory on every call.
//
// Description supplies
//   static void initializeInfo(ComponentFactoryBase& factory);
//       fills the list: the own entry first (addOwnTargetInfo), then each child type's entries
//       (addChild / addChildTargetInfos);
//   static tq::ComponentBase* instantiate(const std::string& name, tq::SimulationContext*,
//                                         const tq::Params&);
//
// A factory is short-lived: the caller owns it and ends with release, which deletes it. Its
// list is built on the first query, once, also when two threads query it at the same time; a
// factory used only to instantiate never builds it.
//
// The getter has C linkage, so the running program finds it by its name ("X_GetFactory") with
// the host's symbol lookup (findExportedFactory).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/tq/component/ComponentFactory.h"
#include "framework/tq/param/ParameterFilter.h"
#include "host/SKIVRecords.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

struct ComponentDescription;

// Common base of the generated factories: the target-information list, the child entries and
// the private copies made when a child's entries pass through a parameter filter.
class ComponentFactoryBase : public tq::BasicComponentFactory {
  public:
    ~ComponentFactoryBase() override;

    // Deletes the factory; the caller's pointer is dead afterwards.
    void release() override;
    uint32_t getTargetInfoCount() override;
    const tq::TargetInfoEntry* findTargetInfo(const std::string& instanceName) override;
    const tq::TargetInfoEntry* getTargetInfo(uint32_t index) override;

    // The child factory's entries under the child's instance name: an entry of the child's
    // subcomponents under instanceName + "." + its prefix, the child's own entry under
    // instanceName when includeOwnEntry is set. With a non-empty filter each entry's parameter
    // list is filtered (keys relative to the child) into a copy this factory keeps.
    void addChildTargetInfos(tq::ComponentFactory* child, const std::string& instanceName,
                             bool includeOwnEntry, const tq::ParameterFilter* filter);
    void addChildTargetInfos(tq::ComponentFactory* child, const std::string& instanceName,
                             bool includeOwnEntry) {
        addChildTargetInfos(child, instanceName, includeOwnEntry, nullptr);
    }

    // The same entries, with the caller's reference to the child handed over: the child lives
    // as long as this factory, so an entry that passes unchanged points at the child's records
    // instead of a copy of them (a board's list holds some 10 MB of them).
    void adoptChildTargetInfos(tq::ComponentFactory* child, const std::string& instanceName,
                               const tq::ParameterFilter* filter);

    // For initializeInfo: the factory's own entry (records shared, not owned).
    void addOwnTargetInfo(const ksnapi::SKIVTargetInfo_t* targetInfo, uint32_t parameterCount,
                          const ksnapi::SKIVParameterInfo_t* parameters);
    // For initializeInfo: a fresh child factory from its getter and its entries (through a
    // temporary filter of class Filter when given); the child is released with this factory.
    template <class Filter = void>
    void addChild(tq::ComponentFactory* (*getter)(), const std::string& instanceName) {
        tq::ComponentFactory* child = getter();
        if constexpr (std::is_void_v<Filter>) {
            adoptChildTargetInfos(child, instanceName, nullptr);
        } else {
            const Filter filter;
            adoptChildTargetInfos(child, instanceName, &filter);
        }
    }

    bool isInitialized() const { return initialized.load(std::memory_order_acquire); }
    // The description whose records are the factory's own entry, for a factory of a described
    // component; null for others.
    virtual const ComponentDescription* describedComponent() const { return nullptr; }

  protected:
    ComponentFactoryBase() = default;
    virtual void initializeInfo() = 0;

  private:
    struct FilteredRecord {
        ksnapi::SKIVTargetInfo_t targetInfo;
        std::vector<ksnapi::SKIVParameterInfo_t> parameters;
    };
    struct ChildRelease {
        void operator()(tq::ComponentFactory* child) const { child->release(); }
    };

    // The entry under the name with copies of its records, its parameters through the filter
    // when one is given.
    void addCopiedEntry(const tq::TargetInfoEntry& entry, const std::string& name,
                        const tq::ParameterFilter* filter);

    // Builds the list on the first query. initializeInfo adds children through the query
    // slots of this very factory, so the build is marked as running until it is done.
    void ensureInitialized();

    std::atomic<bool> initialized{false};
    bool initializing = false;  // under initLock
    // Recursive: the build queries this factory itself (addChildTargetInfos).
    std::recursive_mutex initLock;
    std::vector<std::unique_ptr<FilteredRecord>> filteredRecords;
    // Declared after the records: released first, though nothing of theirs points at ours.
    std::vector<std::unique_ptr<tq::ComponentFactory, ChildRelease>> adoptedChildren;
};

// A Description with `static const ComponentDescription* described()`.
template <class Description, class = void>
struct describesComponent : std::false_type {};
template <class Description>
struct describesComponent<Description, std::void_t<decltype(Description::described())>>
    : std::true_type {};

template <class Description>
class GeneratedComponentFactory final : public ComponentFactoryBase {
  public:
    tq::ComponentBase* instantiate(const std::string& instanceName, tq::SimulationContext* context,
                                   const tq::Params& params) override {
        return Description::instantiate(instanceName, context, params);
    }

    const ComponentDescription* describedComponent() const override {
        if constexpr (describesComponent<Description>::value) return Description::described();
        return nullptr;
    }

  private:
    void initializeInfo() override { Description::initializeInfo(*this); }
};

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

// In the component's source file, inside namespace KDR_TQB2_QXEv8M_QKT_NMS.
#define QN_COMPONENT_FACTORY(Component, Description)                                  \
    namespace {                                                                       \
    using Component##_ComponentFactoryClass = GeneratedComponentFactory<Description>; \
    }                                                                                 \
    extern "C" tq::ComponentFactory* Component##_GetFactory() {                       \
        return new Component##_ComponentFactoryClass();                               \
    }
// Declares the getter where another file needs it.
#define QN_DECLARE_COMPONENT_FACTORY(Component) \
    extern "C" tq::ComponentFactory* Component##_GetFactory();

namespace KDR_TQB2_QXEv8M_QKT_NMS {
// The exported getter "<name>_GetFactory" of the running program called, or null when the
// program exports none of that name.
tq::ComponentFactory* findExportedFactory(const std::string& componentName);
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
