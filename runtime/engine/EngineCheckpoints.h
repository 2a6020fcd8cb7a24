// Saving the state of every debug target into a checkpoint directory when the run ends, and
// restoring it when the run starts. The engine does not know what a component saves: it hands
// each target's checkpoint interface a stream interface through which the component opens,
// reads and writes named byte streams, which are the files DIRECTORY/INSTANCE-STREAM.
//
// A save writes a new directory and puts it in the target's place only when every stream of
// every target is complete (CheckpointStaging.h); beside the targets' streams it keeps the
// run's parameters, which a restore compares with its own. A save or restore that fails says
// which target, stream and file failed and why, as an error.
//
// Threads: the simulation thread (end and reset). One stream interface serves one component
// and lives only while that component saves or restores.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/checkpoint/CheckpointInterface.h"
#include "host/InterfaceRegistry.h"
#include "host/SKIVRecords.h"

namespace vov {

// The byte streams of one component in one checkpoint directory.
class VOVStreamInterface : public cp::StreamInterface, public cp::CheckpointMessageSink {
  public:
    static constexpr int32_t kFailed = -1;  // 0xFFFFFFFF
    enum : uint32_t { Append = 2 };
    // Reads and writes of this many bytes or more are refused: one past the framework's piece.
    static constexpr uint32_t kMaxTransfer = kMaxPiece + 1;
    static_assert(kMaxTransfer == 0x7FFFFFFF);

    // The files are made in `directory`; messages name them as files of `shownDirectory`
    // (the target directory of a save, whose files are written elsewhere first).
    VOVStreamInterface(const std::string& directory, const std::string& componentName);
    VOVStreamInterface(const std::string& directory, const std::string& componentName,
                       const std::string& shownDirectory);
    ~VOVStreamInterface() override;
    VOVStreamInterface(const VOVStreamInterface&) = delete;
    VOVStreamInterface& operator=(const VOVStreamInterface&) = delete;

    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override;
    // Mode 0 read, 1 write (truncating), 2 append. A refused name or mode gives kFailed and
    // uses no handle; a file the system refuses still gets a handle whose transfers fail.
    int32_t open(const char* name, uint32_t mode) override;
    // Written files are flushed to the disk first; a failing flush or close marks the stream
    // failed (failed() tells).
    void close(int32_t handle) override;
    int32_t read(int32_t handle, void* buffer, uint32_t size) override;
    int32_t write(int32_t handle, const void* buffer, uint32_t size) override;
    // Closes every stream still open, as the destructor does.
    void closeAll();

    // The component's checkpoint messages, kept for failureReason.
    void checkpointMessage(const char* message) override;

    // Every file opened from now on is refused with this errno value: a save that has no
    // directory to write into.
    void refuseFiles(int error) { m_refusal = error; }

    // Lower-case letters, digits, "." and "_" only.
    static bool validStreamName(const char* name);
    // DIRECTORY/COMPONENT-NAME.
    std::string streamPath(const std::string& name) const;

    // Whether a file operation failed (also a written stream's flush or close, which the
    // component does not see).
    bool failed() const { return m_failedStream != nullptr; }
    // Why the component's save or restore failed, as far as its streams and messages tell:
    // the stream that failed (else the one last used), its file and what the system said,
    // then the component's own messages.
    std::string failureReason() const;

  private:
    struct File {
        std::string name, path;
        int fd = -1;
        int error = 0;  // errno of the failure that put the stream in the failed state
        bool writing = false;
        bool ended = false;     // a read found the end before it had all it asked for
        bool notAFile = false;  // a FIFO, socket or device stands under the stream's name
        uint64_t bytes = 0;     // transferred so far
    };
    File* fileOf(int32_t handle);
    void noteUse(const File& file, bool transfer);
    void noteFailure(File& file, int error);
    void closeFile(File& file);

    std::string m_directory;
    std::string m_shownDirectory;
    std::string m_componentName;
    std::map<uint32_t, std::unique_ptr<File>> m_streams;
    uint32_t m_nextHandle = 0;
    int m_refusal = 0;
    // What failureReason tells: copies, since the streams are closed before the engine asks.
    std::unique_ptr<File> m_failedStream, m_lastTransferred, m_lastOpened;
    std::vector<std::string> m_messages;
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
    // The run's parameters, full name to value text, as the parameter listing shows them.
    virtual std::map<std::string, std::string> parameterValues() { return {}; }
};

class EngineCheckpoints {
  public:
    // The engine's own streams are named after this instead of an instance.
    static constexpr const char* kEngineStateName = "SIMULATIONENGINE";
    // The engine's stream of the run's parameters.
    static constexpr const char* kParameterStream = "parameters";

    explicit EngineCheckpoints(EngineCheckpointsHost& host) : m_host(host) {}

    void setSaveDirectory(const std::string& directory) { m_saveDirectory = directory; }
    void setRestoreDirectory(const std::string& directory) { m_restoreDirectory = directory; }
    const std::string& saveDirectory() const { return m_saveDirectory; }
    const std::string& restoreDirectory() const { return m_restoreDirectory; }

    // End, when a save directory is set. False when the checkpoint was not saved, which has
    // been reported as an error; the save directory is then as it was. After a failed
    // restore nothing is saved.
    bool saveCheckpoint();
    // Reset, when a restore directory is set. False when a target was not restored, which has
    // been reported as an error: the run must not start.
    bool restoreCheckpoint();

  private:
    // Runs every target's and the engine's save or restore against `directory` (files named
    // as files of `shown`, every file refused with `refusal` when not 0); false when one
    // failed, each failure reported.
    bool walk(const std::string& directory, const std::string& shown, bool restore, int refusal);
    bool saveParameters(const std::string& directory, const std::string& shown);
    // After a restore, one line naming what the checkpoint does not hold and so started from
    // reset: the components with registers that have no stream in it.
    void reportRestartedFromReset();

  public:
    // Those components' instance names below the system they share, in name order, one
    // inside another left out.
    std::vector<std::string> restartedFromReset(const std::string& directory);

  private:
    // False (and said) when the checkpoint has no parameter stream: every save writes one.
    bool compareParameters(const std::string& directory);

    EngineCheckpointsHost& m_host;
    std::string m_saveDirectory;
    std::string m_restoreDirectory;
    bool m_restoreFailed = false;
};

}  // namespace vov
