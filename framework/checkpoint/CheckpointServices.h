// What a checkpoint object needs of its owner's neighbours: the component trace that carries
// its events and the debug interface that names the component. The component trace (answered
// under "tq.ComponentTrace") and the debug interface (answered under "ksnapi.SKIV2")
// implement these beside their own interfaces; a checkpoint finds them by cross-casting the
// answer of ObtainInterface.
#ifndef FRAMEWORK_CHECKPOINT_CHECKPOINTSERVICES_H
#define FRAMEWORK_CHECKPOINT_CHECKPOINTSERVICES_H

#include <cstdint>
#include <memory>
#include <string>

namespace cp {

// One trace source: a name, a description and at most one variable-size text field.
struct CheckpointEventDefinition {
    const char* name;
    const char* description;
    const char* fieldName;  // null: events without data
    const char* fieldDescription;
    uint32_t fieldMaxSize;  // bytes of the text field, 0 for no limit
};

// A trace source made for a checkpoint object, which owns it; destroying it removes it from
// the component trace.
class CheckpointEventSource {
  public:
    virtual ~CheckpointEventSource() = default;
    // Whether an event would reach anyone.
    virtual bool isActive() = 0;
    virtual void publish() = 0;                         // an event without data
    virtual void publish(const std::string& text) = 0;  // an event with its one text field
};

class CheckpointComponentTrace {
  public:
    // Adds a source the component trace does not own.
    virtual std::unique_ptr<CheckpointEventSource> addCheckpointSource(
        const CheckpointEventDefinition& definition) = 0;

  protected:
    ~CheckpointComponentTrace() = default;
};

class CheckpointTargetInfo {
  public:
    // The component's target name; false when the target information cannot be had.
    virtual bool checkpointTargetName(std::string& name) = 0;

  protected:
    ~CheckpointTargetInfo() = default;
};

}  // namespace cp

#endif
