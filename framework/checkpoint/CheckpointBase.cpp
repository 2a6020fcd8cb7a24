#include "framework/checkpoint/CheckpointBase.h"

#include <cstring>
#include <exception>
#include <sstream>

#include "framework/checkpoint/JSONReader.h"
#include "framework/checkpoint/JSONSerialization.h"
#include "framework/checkpoint/JSONWriter.h"
#include "host/SKIV.h"

namespace cp {

using tq::JSONValue;

namespace {

using Error = JSONValue::SerializationException;

const char kComponentTraceName[] = "tq.ComponentTrace";
const char kTargetInfoName[] = "ksnapi.SKIV2";

const CheckpointEventDefinition kSourceDefinitions[] = {
    {"CHECKPOINT_SAVE_START", "Checkpoint save about to start", nullptr, nullptr, 0},
    {"CHECKPOINT_SAVE_END", "Checkpoint save completed", nullptr, nullptr, 0},
    {"CHECKPOINT_RESTORE_START", "Checkpoint restore about to start", nullptr, nullptr, 0},
    {"CHECKPOINT_RESTORE_END", "Checkpoint restore completed", nullptr, nullptr, 0},
    {"CHECKPOINT_MESSAGE", "Report error messages from the checkpointing process", "message",
     "Message contents.", 1024},
};

const char kErrorPrefix[] = "Error: ";
const char kFailedToRead[] = "Failed to read stream";
const char kParseError[] = "Error parsing JSON";
const char kPreconditions[] = "Checkpointing preconditions do not hold true";
const char kStreamPrefix[] = "Stream \"";
const char kAlreadyOpen[] = "\" is already open";
const char kFailedToWrite[] = "Failed to write stream \"";
const char kNoCheckpoint[] = "A checkpoint stream can only be opened during a save or restore";

}  // namespace

BaseCheckpoint::BaseCheckpoint(ksnapi::CAInterface* owner) : owner(owner) {
    auto* trace =
        dynamic_cast<CheckpointComponentTrace*>(ObtainInterface(kComponentTraceName, 0, nullptr));
    if (trace == nullptr) return;
    for (int s = 0; s < SourceCount; ++s)
        sources[s] = trace->addCheckpointSource(kSourceDefinitions[s]);
}

BaseCheckpoint::~BaseCheckpoint() {
    openStreams.clear();
    for (auto& source : sources) source.reset();
}

ksnapi::CAInterface* BaseCheckpoint::ObtainInterface(ksnapi::if_name_t name,
                                                     ksnapi::if_rev_t minRevision,
                                                     ksnapi::if_rev_t* revisionOut) {
    return owner != nullptr ? owner->ObtainInterface(name, minRevision, revisionOut) : nullptr;
}

void BaseCheckpoint::publish(Source source) {
    CheckpointEventSource* s = sources[source].get();
    if (s != nullptr && s->isActive()) s->publish();
}

void BaseCheckpoint::report(const char* message) {
    if (message == nullptr) message = "";
    CheckpointEventSource* s = sources[Message].get();
    if (s != nullptr && s->isActive()) s->publish(message);
    if (streams == nullptr) return;
    auto* sink = dynamic_cast<CheckpointMessageSink*>(
        streams->ObtainInterface(CheckpointMessageSink::IFNAME(), 0, nullptr));
    if (sink != nullptr) sink->checkpointMessage(message);
}

bool BaseCheckpoint::save(StreamInterface* streams) {
    publish(SaveStart);
    const bool result = runCheckpoint(streams, false);
    publish(SaveEnd);
    return result;
}

bool BaseCheckpoint::restore(StreamInterface* streams) {
    publish(RestoreStart);
    const bool result = runCheckpoint(streams, true);
    publish(RestoreEnd);
    return result;
}

void BaseCheckpoint::serializePreconditions(const std::string&, SerializationInterface&) {}

std::string BaseCheckpoint::getComponentName() {
    // An interface answered under a name is that interface: the owner's debug interface.
    auto* skiv = static_cast<ksnapi::SKIV*>(ObtainInterface(kTargetInfoName, 0, nullptr));
    if (skiv == nullptr) return std::string();
    ksnapi::SKIVTargetInfo_t info;
    if (skiv->SKIVGetTargetInfo(&info) != ksnapi::SKIV_STATUS_OK) return std::string();
    return std::string(info.targetName, strnlen(info.targetName, sizeof info.targetName));
}

bool BaseCheckpoint::runCheckpoint(StreamInterface* streamsToUse, bool restore) {
    restoring = restore ? 1 : 0;
    streams = streamsToUse;
    // Idle again afterwards, also when an exception other than ours passes through.
    struct Idle {
        BaseCheckpoint& self;
        ~Idle() {
            self.openStreams.clear();
            self.streams = nullptr;
        }
    } idle{*this};

    bool result = true;
    try {
        serializeStreams(streamsToUse, restore);
    } catch (const std::exception& e) {
        // Serialization errors, and the runtime errors that bodies with raw data streams
        // throw, end this object's run with a message; the engine goes on with the others.
        report((std::string(kErrorPrefix) + e.what()).c_str());
        result = false;
    }
    for (auto& entry : openStreams) {
        auto* written = dynamic_cast<JSONWriteSerialization*>(entry.second.get());
        if (restore || written == nullptr) continue;
        std::ostringstream text;
        tq::JSONCheckpointWriter writer;
        writer.write(text, written->root());
        if (streamsToUse == nullptr || !streamsToUse->writeStreamFrom(entry.first, text)) {
            report((std::string(kErrorPrefix) + kFailedToWrite + entry.first + "\"").c_str());
            result = false;
        }
    }
    return result;
}

void BaseCheckpoint::serializeHeader(SerializationInterface& visitor, const std::string& streamName,
                                     std::string& componentName) {
    uint32_t version[3] = {kVersion[0], kVersion[1], kVersion[2]};
    visitor.field("component", componentName);
    visitor.start_array("version", nullptr);
    for (uint32_t& part : version) visitor.field(nullptr, part);
    visitor.end_array("version");
    visitor.start_object("preconditions");
    serializePreconditions(streamName, visitor);
    visitor.end_object("preconditions");
}

SerializationInterface& BaseCheckpoint::openCheckpointStream(const std::string& name) {
    if (streams == nullptr) throw Error(kNoCheckpoint);
    std::string componentName = getComponentName();
    std::unique_ptr<SerializationInterface> visitor;
    if (!isRestoring()) {
        auto writer = std::make_unique<JSONWriteSerialization>(this);
        serializeHeader(*writer, name, componentName);
        visitor = std::move(writer);
    } else {
        std::istringstream text;
        if (!streams->readStreamInto(name, text)) throw Error(kFailedToRead);
        JSONValue document;
        {
            tq::JSONStreamReader reader(text);
            if (!reader.parseDocument(document, false)) throw Error(kParseError);
        }
        {
            JSONCheckSerialization check(this, document);
            serializeHeader(check, name, componentName);
            if (!check.isConsistent()) throw Error(kPreconditions);
        }
        visitor = std::make_unique<JSONReadSerialization>(this, document);
    }
    auto inserted = openStreams.emplace(name, std::move(visitor));
    if (!inserted.second) throw Error(kStreamPrefix + name + kAlreadyOpen);
    return *inserted.first->second;
}

}  // namespace cp
