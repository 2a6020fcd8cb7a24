// Saving the state of every debug target into a checkpoint directory when the run ends, and
// restoring it when the run starts. The engine does not know what a component saves: it hands
// each target's checkpoint interface a stream interface through which the component opens,
// reads and writes named byte streams, which are the files DIRECTORY/INSTANCE-STREAM.
//
// Threads: the simulation thread (end and reset). One stream interface serves one component
// and lives only while that component saves or restores.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/checkpoint/CheckpointInterface.h"
#include "host/SKIVRecords.h"
#include "host/InterfaceRegistry.h"

namespace vov {

// The byte streams of one component in one checkpoint directory.
class VOVStreamInterface : public cp::StreamInterface {
  public:
    static constexpr int32_t kFailed = -1;  // 0xFFFFFFFF
    enum : uint32_t { Append = 2 };
    // Reads and writes of this many bytes or more are refused: one past the framework's piece.
    static constexpr uint32_t kMaxTransfer = kMaxPiece + 1;
    static_assert(kMaxTransfer == 0x7FFFFFFF);

    VOVStreamInterface(const std::string& directory, const std::string& componentName);
    ~VOVStreamInterface() override;
    VOVStreamInterface(const VOVStreamInterface&) = delete;
    VOVStreamInterface& operator=(const VOVStreamInterface&) = delete;

    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override;
    // Mode 0 read, 1 write (truncating), 2 append. A refused name or mode gives kFailed and
    // uses no handle; a file the system refuses still gets a handle whose transfers fail.
    int32_t open(const char* name, uint32_t mode) override;
    void close(int32_t handle) override;
    int32_t read(int32_t handle, void* buffer, uint32_t size) override;
    int32_t write(int32_t handle, const void* buffer, uint32_t size) override;

    // Lower-case letters, digits, "." and "_" only.
    static bool validStreamName(const char* name);
    // DIRECTORY/COMPONENT-NAME.
    std::string streamPath(const std::string& name) const;

  private:
    std::fstream* streamOf(int32_t handle);

    std::string m_directory;
    std::string m_componentName;
    std::map<uint32_t, std::unique_ptr<std::fstream>> m_streams;
    uint32_t m_nextHandle = 0;
    ksnapi::CAInterfaceRegistry m_registry;
};

class EngineCheckpointsHost {
  public:
    virtual ~EngineCheckpointsHost() = default;
    // Target records in registration order.
    virtual std::vector<const ksnapi::SKIVTargetInfo_t*> targetRecords() = 0;
    // The engine's GetTarget: the debug interface of a target id, or null.
    virtual ksnapi::CAInterface* GetTarget(uint32_t id) = 0;
    // "ksnapi.SKIVSimulation2" of the component "skivSimulation" of the simulation context,
    // or null: the holder of the engine's own checkpoint, when it offers one.
    virtual ksnapi::CAInterface* simulationInterface() = 0;
};

class EngineCheckpoints {
  public:
    // The engine's own streams are named after this instead of an instance.
    static constexpr const char* kEngineStateName = "SIMULATIONENGINE";

    explicit EngineCheckpoints(EngineCheckpointsHost& host) : m_host(host) {}

    void setSaveDirectory(const std::string& directory) { m_saveDirectory = directory; }
    void setRestoreDirectory(const std::string& directory) { m_restoreDirectory = directory; }
    const std::string& saveDirectory() const { return m_saveDirectory; }
    const std::string& restoreDirectory() const { return m_restoreDirectory; }

    void saveCheckpoint();     // end, when a save directory is set
    void restoreCheckpoint();  // reset, when a restore directory is set

  private:
    void walk(const std::string& directory, bool restore);

    EngineCheckpointsHost& m_host;
    std::string m_saveDirectory;
    std::string m_restoreDirectory;
};

}  // namespace vov
