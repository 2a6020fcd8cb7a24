// What a checkpoint object needs of the component trace that carries its events. The component
// trace (answered under "tq.ComponentTrace") implements it beside its own interface; a
// checkpoint finds it by cross-casting the answer of ObtainInterface. The component's name
// comes from its debug interface ("ksnapi.SKIV2").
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

}  // namespace cp

#endif
