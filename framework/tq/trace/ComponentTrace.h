// A component's list of trace sources, as trace plug-ins see it: listed sources in name order,
// and hidden sources that are found by name only (listed too when
// TARVEX_SHOW_HIDDEN_TRACE_SOURCES holds a non-zero number when the trace is made).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/checkpoint/CheckpointServices.h"
#include "framework/tq/trace/PXTTraceInterfaces.h"

namespace tq {

class EventSourceBase;

// What a component trace needs of its parent, the component's debug interface.
class ComponentTraceParent {
  public:
    // The component's target name and version; false when they cannot be had.
    virtual bool traceTargetFeatures(std::string& name, std::string& version) = 0;

  protected:
    ~ComponentTraceParent() = default;
};

// The debug interface answered under "ksnapi.SKIV2": the instance name printed by bypass lines.
class TraceInstanceName {
  public:
    virtual std::string traceInstanceName() = 0;

  protected:
    ~TraceInstanceName() = default;
};

constexpr const char* kComponentTraceInterfaceName = "tq.ComponentTrace";
constexpr const char* kShowHiddenTraceSourcesVariable = "TARVEX_SHOW_HIDDEN_TRACE_SOURCES";

class ComponentTrace : public PXT::v1::ComponentTraceInterface,
                       public cp::CheckpointComponentTrace {
  public:
    ComponentTrace();
    ComponentTrace(const char* targetName, const char* targetVersion);
    ~ComponentTrace() override;
    ComponentTrace(const ComponentTrace&) = delete;
    ComponentTrace& operator=(const ComponentTrace&) = delete;

    // "ComponentTraceInterface1" up to revision 2 is this object; anything else goes to the parent.
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override;
    uint32_t GetTraceSourceCount() override { return static_cast<uint32_t>(listed_.size()); }
    PXT::v1::TraceSource* FindTraceSource(const char* name) override;
    PXT::v1::TraceSource* GetTraceSource(int32_t index) override;
    void* Reserved() override { return nullptr; }
    const char* GetTargetName() override;
    const char* GetTargetVersion() override;

    void addTraceSource(EventSourceBase* source);
    void addOwnedTraceSource(EventSourceBase* source);
    void addHiddenTraceSource(EventSourceBase* source);
    void addOwnedHiddenTraceSource(EventSourceBase* source);
    // The parent may also implement ComponentTraceParent (target texts).
    void setParent(ksnapi::CAInterface* parent) { parent_ = parent; }
    ksnapi::CAInterface* parent() const { return parent_; }
    uint32_t getHiddenTraceSourceCount() const { return static_cast<uint32_t>(hidden_.size()); }
    EventSourceBase* getHiddenTraceSource(uint32_t index);
    uint32_t indexOfListedSource(const char* name);
    bool showHidden() const { return showHidden_; }

    // The instance name of the parent's debug interface; empty when it has none.
    std::string instanceName() const;

    // A source being destroyed leaves every list, so nothing here points at it afterwards.
    void forgetSource(EventSourceBase* source);

    // cp::CheckpointComponentTrace
    std::unique_ptr<cp::CheckpointEventSource> addCheckpointSource(
        const cp::CheckpointEventDefinition& definition) override;

  private:
    void sortIfNeeded();
    void fetchFeatures();
    void adopt(EventSourceBase* source);

    ksnapi::CAInterface* parent_ = nullptr;
    std::string targetName_;
    std::string targetVersion_;
    bool featuresValid_ = false;
    std::vector<EventSourceBase*> listed_;
    std::vector<EventSourceBase*> hidden_;
    std::vector<EventSourceBase*> owned_;
    bool listedSorted_ = true;
    bool hiddenSorted_ = true;
    bool showHidden_ = false;
    bool destroying_ = false;
};

// TARVEX_SHOW_HIDDEN_TRACE_SOURCES read now: a non-zero number (strtol, automatic base).
bool showHiddenTraceSources();

}  // namespace tq
