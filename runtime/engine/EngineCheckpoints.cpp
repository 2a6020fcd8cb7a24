#include "runtime/engine/EngineCheckpoints.h"

#include <exception>
#include <iostream>

#include "runtime/ReportHandler.h"
#include "runtime/engine/EngineTraces.h"

namespace vov {

namespace {

constexpr const char* kSaveFailed = "save command failed";
constexpr const char* kRestoreFailed = "restore command failed";
constexpr const char* kTargetSaveFailed = "Target %s checkpoint did not save correctly.\n";
constexpr const char* kTargetRestoreFailed = "Target %s checkpoint did not restore correctly.\n";
constexpr const char* kEngineSaveFailed = "Simulation engine checkpoint did not save correctly.\n";
constexpr const char* kEngineRestoreFailed =
    "Simulation engine checkpoint did not restore correctly.\n";

cp::CheckpointInterface* checkpointOf(ksnapi::CAInterface* target) {
    if (target == nullptr) return nullptr;
    return dynamic_cast<cp::CheckpointInterface*>(target->ObtainInterface(
        cp::CheckpointInterface::IFNAME(), cp::CheckpointInterface::IFREVISION(), nullptr));
}

// Closes a stream; a failing close leaves it marked failed.
void closeStream(std::fstream& stream) {
    try {
        if (stream.is_open()) stream.close();
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    }
}

}  // namespace

// ---- VOVStreamInterface ----

VOVStreamInterface::VOVStreamInterface(const std::string& directory,
                                       const std::string& componentName)
    : m_directory(directory),
      m_componentName(componentName),
      m_registry("VOVStreamInterface", true) {
    m_registry.RegisterInterface(cp::StreamInterface::IFNAME(), 0, this);
}

VOVStreamInterface::~VOVStreamInterface() {
    for (auto& entry : m_streams) closeStream(*entry.second);
    m_streams.clear();
    m_registry.UnregisterInterface(cp::StreamInterface::IFNAME());
}

ksnapi::CAInterface* VOVStreamInterface::ObtainInterface(ksnapi::if_name_t name,
                                                         ksnapi::if_rev_t minRevision,
                                                         ksnapi::if_rev_t* revisionOut) {
    return m_registry.ObtainInterface(name, minRevision, revisionOut);
}

bool VOVStreamInterface::validStreamName(const char* name) {
    if (name == nullptr) return false;
    for (const char* c = name; *c; ++c) {
        const bool ok =
            (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '.' || *c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string VOVStreamInterface::streamPath(const std::string& name) const {
    return m_directory + "/" + m_componentName + "-" + name;
}

int32_t VOVStreamInterface::open(const char* name, uint32_t mode) {
    if (!validStreamName(name)) return kFailed;
    std::ios::openmode how = std::ios::binary;
    switch (mode) {
        case Read:
            how |= std::ios::in;
            break;
        case Write:
            how |= std::ios::out | std::ios::trunc;
            break;
        case Append:
            how |= std::ios::out | std::ios::app;
            break;
        default:
            return kFailed;  // no file mode stands for it
    }
    try {
        auto stream = std::make_unique<std::fstream>();
        // A refused file leaves the stream failed: its handle is given out all the same, and
        // transfers on it fail.
        stream->open(streamPath(name), how);
        const uint32_t handle = m_nextHandle;
        m_streams[handle] = std::move(stream);
        ++m_nextHandle;
        return static_cast<int32_t>(handle);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return kFailed;
    }
}

std::fstream* VOVStreamInterface::streamOf(int32_t handle) {
    auto it = m_streams.find(static_cast<uint32_t>(handle));
    if (it == m_streams.end() || !it->second->is_open()) return nullptr;
    return it->second.get();
}

void VOVStreamInterface::close(int32_t handle) {
    auto it = m_streams.find(static_cast<uint32_t>(handle));
    if (it == m_streams.end()) return;
    closeStream(*it->second);
    m_streams.erase(it);  // handles are never given out again
}

int32_t VOVStreamInterface::read(int32_t handle, void* buffer, uint32_t size) {
    std::fstream* stream = streamOf(handle);
    if (stream == nullptr || size >= kMaxTransfer || buffer == nullptr) return kFailed;
    try {
        if (stream->bad()) return kFailed;
        if (stream->eof()) stream->clear();  // at the end every further read answers 0
        stream->read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
        const std::streamsize n = stream->gcount();
        if (stream->bad()) return kFailed;
        if (stream->fail()) stream->clear(stream->eof() ? std::ios::eofbit : std::ios::goodbit);
        return static_cast<int32_t>(n);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return kFailed;
    }
}

int32_t VOVStreamInterface::write(int32_t handle, const void* buffer, uint32_t size) {
    std::fstream* stream = streamOf(handle);
    if (stream == nullptr || size >= kMaxTransfer || buffer == nullptr) return kFailed;
    try {
        if (!*stream) return 0;
        // In append mode the position is only meaningful at the end.
        stream->seekp(0, std::ios::end);
        const std::streamoff before = stream->tellp();
        stream->write(static_cast<const char*>(buffer), static_cast<std::streamsize>(size));
        // Flushed at once, so that a full disk shows in this result and not only at close.
        stream->flush();
        if (!*stream || before < 0) return 0;
        const std::streamoff after = stream->tellp();
        return after > before ? static_cast<int32_t>(after - before) : 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return kFailed;
    }
}

// ---- EngineCheckpoints ----

void EngineCheckpoints::saveCheckpoint() { walk(m_saveDirectory, false); }

void EngineCheckpoints::restoreCheckpoint() { walk(m_restoreDirectory, true); }

void EngineCheckpoints::walk(const std::string& directory, bool restore) {
    vov_report_handler_if* reports = vov_get_report_handler();
    const char* messageType = restore ? kRestoreFailed : kSaveFailed;
    for (const ksnapi::SKIVTargetInfo_t* info : m_host.targetRecords()) {
        if (info == nullptr) continue;
        cp::CheckpointInterface* checkpoint = checkpointOf(m_host.GetTarget(info->id));
        if (checkpoint == nullptr) continue;
        bool ok;
        {
            VOVStreamInterface streams(directory, info->instanceName);
            ok = restore ? checkpoint->restore(&streams) : checkpoint->save(&streams);
        }
        if (!ok) {
            reports->warning(messageType, kEngineSource, __LINE__,
                             restore ? kTargetRestoreFailed : kTargetSaveFailed,
                             info->instanceName);
        }
    }
    cp::CheckpointInterface* own = checkpointOf(m_host.simulationInterface());
    if (own == nullptr) return;
    bool ok;
    {
        VOVStreamInterface streams(directory, kEngineStateName);
        ok = restore ? own->restore(&streams) : own->save(&streams);
    }
    if (!ok) {
        reports->warning(messageType, kEngineSource, __LINE__, "%s",
                         restore ? kEngineRestoreFailed : kEngineSaveFailed);
    }
}

}  // namespace vov
