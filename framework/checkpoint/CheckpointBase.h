// Common work of every component's checkpoint object: opening the component's named streams,
// writing and checking the stream header (component name, format version, preconditions),
// handing the component a serialization visitor for its own fields, writing the streams back
// when saving, and turning errors into messages. Runs on the simulation thread, one save or
// restore at a time.
#ifndef FRAMEWORK_CHECKPOINT_CHECKPOINTBASE_H
#define FRAMEWORK_CHECKPOINT_CHECKPOINTBASE_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "framework/checkpoint/CheckpointInterface.h"
#include "framework/checkpoint/CheckpointServices.h"
#include "framework/checkpoint/SerializationInterface.h"

namespace cp {

class BaseCheckpoint : public CheckpointInterface, public SerializationInterface::Callback {
  public:
    static constexpr uint32_t kVersion[3] = {11, 8, 59};

    // The owner is the component's debug interface (not owned); it may be null.
    explicit BaseCheckpoint(ksnapi::CAInterface* owner);
    ~BaseCheckpoint() override;
    BaseCheckpoint(const BaseCheckpoint&) = delete;
    BaseCheckpoint& operator=(const BaseCheckpoint&) = delete;

    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override;
    bool save(StreamInterface* streams) override;
    bool restore(StreamInterface* streams) override;

    // Publishes the message as a CHECKPOINT_MESSAGE event.
    void report(const char* message) override;

  protected:
    // Opens the component's streams with openCheckpointStream and serializes its state
    // through the visitors it gets.
    virtual void serializeStreams(StreamInterface* streams, bool restoring) = 0;
    // Called inside the "preconditions" object of every stream opened.
    virtual void serializePreconditions(const std::string& streamName,
                                        SerializationInterface& visitor);
    virtual std::string getComponentName();

    // The visitor of a stream, positioned after the header. It belongs to this object and
    // lives until serializeStreams returns.
    SerializationInterface& openCheckpointStream(const std::string& name);

    bool isRestoring() const { return restoring != 0; }

    int32_t restoring = 0;
    StreamInterface* streams = nullptr;
    ksnapi::CAInterface* owner;

  private:
    enum Source { SaveStart, SaveEnd, RestoreStart, RestoreEnd, Message, SourceCount };

    bool runCheckpoint(StreamInterface* streams, bool restoring);
    void publish(Source source);
    void serializeHeader(SerializationInterface& visitor, const std::string& streamName,
                         std::string& componentName);

    std::map<std::string, std::unique_ptr<SerializationInterface>> openStreams;
    std::unique_ptr<CheckpointEventSource> sources[SourceCount];
};

}  // namespace cp

#endif
