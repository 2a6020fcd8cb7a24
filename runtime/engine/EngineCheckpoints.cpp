#include "runtime/engine/EngineCheckpoints.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <set>
#include <sstream>

#include "framework/checkpoint/JSONReader.h"
#include "framework/checkpoint/JSONWriter.h"
#include "host/SKIV.h"
#include "runtime/ConsoleControl.h"
#include "runtime/ReportHandler.h"
#include "runtime/engine/CheckpointStaging.h"
#include "runtime/engine/EngineTraces.h"
#include "runtime/engine/SKIVInterfaces.h"

namespace vov {

namespace {

constexpr const char* kSaveFailed = "save command failed";
constexpr const char* kRestoreFailed = "restore command failed";
constexpr const char* kRestoredType = "Checkpoint restored";
constexpr const char* kConfigurationDiffers = "restore configuration differs";
constexpr const char* kTargetSaveFailed = "Target %s checkpoint did not save correctly.\n";
constexpr const char* kTargetRestoreFailed = "Target %s checkpoint did not restore correctly.\n";
constexpr const char* kEngineSaveFailed = "Simulation engine checkpoint did not save correctly.\n";
constexpr const char* kEngineRestoreFailed =
    "Simulation engine checkpoint did not restore correctly.\n";
constexpr const char* kTargetReason = "Target %s: %s";
constexpr const char* kNotSaved = "Checkpoint not saved to \"%s\": %s";
constexpr const char* kKept = "what was there before is kept";
constexpr const char* kNotRestored =
    "Checkpoint \"%s\" not restored: the simulation does not start";
constexpr const char* kParameterDiffers =
    "Checkpoint \"%s\" was saved with %s=%s; this run has %s=%s";
constexpr const char* kParametersUnreadable =
    "Checkpoint \"%s\": the saved parameters in \"%s\" cannot be read; they are not compared";

cp::CheckpointInterface* checkpointOf(ksnapi::CAInterface* target) {
    if (target == nullptr) return nullptr;
    return dynamic_cast<cp::CheckpointInterface*>(target->ObtainInterface(
        cp::CheckpointInterface::IFNAME(), cp::CheckpointInterface::IFREVISION(), nullptr));
}

// A component's message without the prefix and line end that its trace event carries.
std::string plainMessage(std::string text) {
    static const char kPrefix[] = "Error: ";
    if (text.compare(0, sizeof kPrefix - 1, kPrefix) == 0) text.erase(0, sizeof kPrefix - 1);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

// ---- VOVStreamInterface ----

VOVStreamInterface::VOVStreamInterface(const std::string& directory,
                                       const std::string& componentName)
    : VOVStreamInterface(directory, componentName, directory) {}

VOVStreamInterface::VOVStreamInterface(const std::string& directory,
                                       const std::string& componentName,
                                       const std::string& shownDirectory)
    : m_directory(directory),
      m_shownDirectory(shownDirectory),
      m_componentName(componentName),
      m_registry("VOVStreamInterface", true) {
    m_registry.RegisterInterface(cp::StreamInterface::IFNAME(), 0,
                                 static_cast<cp::StreamInterface*>(this));
    m_registry.RegisterInterface(cp::CheckpointMessageSink::IFNAME(), 0,
                                 static_cast<cp::CheckpointMessageSink*>(this));
}

VOVStreamInterface::~VOVStreamInterface() {
    closeAll();
    m_registry.UnregisterInterface(cp::CheckpointMessageSink::IFNAME());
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

void VOVStreamInterface::noteUse(const File& file, bool transfer) {
    std::unique_ptr<File>& last = transfer ? m_lastTransferred : m_lastOpened;
    last = std::make_unique<File>(file);
    last->fd = -1;
}

void VOVStreamInterface::noteFailure(File& file, int error) {
    if (file.error == 0) file.error = error != 0 ? error : EIO;
    if (m_failedStream) return;
    m_failedStream = std::make_unique<File>(file);
    m_failedStream->fd = -1;
}

int32_t VOVStreamInterface::open(const char* name, uint32_t mode) {
    if (!validStreamName(name)) return kFailed;
    int flags = O_CLOEXEC;
    switch (mode) {
        case Read:
            // A FIFO of the user's under a stream's name would block the open forever.
            flags |= O_RDONLY | O_NONBLOCK;
            break;
        case Write:
            flags |= O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case Append:
            flags |= O_WRONLY | O_CREAT | O_APPEND;
            break;
        default:
            return kFailed;  // no file mode stands for it
    }
    auto file = std::make_unique<File>();
    file->name = name;
    file->path = m_shownDirectory + "/" + m_componentName + "-" + name;
    file->writing = mode != Read;
    // A refused file leaves the stream failed: its handle is given out all the same, and
    // transfers on it fail. Once a second Ctrl-C has abandoned the save, nothing more is made.
    if (m_refusal != 0) {
        noteFailure(*file, m_refusal);
    } else if (file->writing && consoleSaveAbandoned()) {
        noteFailure(*file, ECANCELED);
    } else {
        file->fd = ::open(streamPath(name).c_str(), flags, 0666);
        if (file->fd < 0) {
            noteFailure(*file, errno);
        } else if (!file->writing) {
            // Streams are files: a FIFO, socket or device there is no saved stream. (A folder
            // opens, and its reads fail with what the system says.)
            struct stat st;
            if (fstat(file->fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
                ::close(file->fd);
                file->fd = -1;
                file->notAFile = true;
                noteFailure(*file, EINVAL);
            } else {
                fcntl(file->fd, F_SETFL, fcntl(file->fd, F_GETFL) & ~O_NONBLOCK);
            }
        }
    }
    noteUse(*file, false);
    const uint32_t handle = m_nextHandle;
    m_streams[handle] = std::move(file);
    ++m_nextHandle;
    return static_cast<int32_t>(handle);
}

VOVStreamInterface::File* VOVStreamInterface::fileOf(int32_t handle) {
    auto it = m_streams.find(static_cast<uint32_t>(handle));
    return it == m_streams.end() ? nullptr : it->second.get();
}

void VOVStreamInterface::closeFile(File& file) {
    if (file.fd < 0) return;
    // A full disk may show only when the written data reach it.
    if (file.writing && file.error == 0 && fsync(file.fd) != 0 && errno != EINVAL && errno != EROFS)
        noteFailure(file, errno);
    if (::close(file.fd) != 0 && file.writing && file.error == 0) noteFailure(file, errno);
    file.fd = -1;
}

void VOVStreamInterface::closeAll() {
    for (auto& entry : m_streams) closeFile(*entry.second);
    m_streams.clear();
}

void VOVStreamInterface::close(int32_t handle) {
    auto it = m_streams.find(static_cast<uint32_t>(handle));
    if (it == m_streams.end()) return;
    closeFile(*it->second);
    m_streams.erase(it);  // handles are never given out again
}

int32_t VOVStreamInterface::read(int32_t handle, void* buffer, uint32_t size) {
    File* file = fileOf(handle);
    if (file == nullptr || file->fd < 0 || file->writing || file->error != 0 ||
        size >= kMaxTransfer || buffer == nullptr)
        return kFailed;
    auto* at = static_cast<char*>(buffer);
    uint32_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(file->fd, at + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            noteFailure(*file, errno);
            return kFailed;
        }
        if (n == 0) {
            file->ended = true;
            break;
        }
        done += static_cast<uint32_t>(n);
    }
    file->bytes += done;
    noteUse(*file, true);
    return static_cast<int32_t>(done);
}

int32_t VOVStreamInterface::write(int32_t handle, const void* buffer, uint32_t size) {
    File* file = fileOf(handle);
    if (file == nullptr || file->fd < 0 || !file->writing || size >= kMaxTransfer ||
        buffer == nullptr)
        return kFailed;
    if (file->error != 0) return 0;
    const auto* at = static_cast<const char*>(buffer);
    uint32_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(file->fd, at + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            noteFailure(*file, errno);
            break;
        }
        if (n == 0) {
            noteFailure(*file, ENOSPC);
            break;
        }
        done += static_cast<uint32_t>(n);
    }
    file->bytes += done;
    noteUse(*file, true);
    return static_cast<int32_t>(done);
}

void VOVStreamInterface::checkpointMessage(const char* message) {
    const std::string text = plainMessage(message != nullptr ? message : "");
    if (!text.empty() && m_messages.size() < 16) m_messages.push_back(text);
}

std::string VOVStreamInterface::failureReason() const {
    std::string reason;
    // The stream in trouble is the one that failed, else the one the component read or wrote
    // last (it stopped there), else the one it opened last.
    const File* file = m_failedStream      ? m_failedStream.get()
                       : m_lastTransferred ? m_lastTransferred.get()
                                           : m_lastOpened.get();
    // What stopped the transfer first, then the component's own words. Where the file merely
    // ended, that comes last: the component's words say why it failed (a value it refused, or
    // a read short of what it needed), the length only where it stopped.
    std::vector<std::string> parts;
    std::string ended;
    if (file != nullptr) {
        reason = "stream \"" + file->name + "\", file \"" + file->path + "\"";
        if (file->notAFile)
            parts.push_back("not a regular file");
        else if (file->error != 0)
            parts.push_back(std::strerror(file->error));
        else if (file->ended && !file->writing)
            ended = "the file ends after " + std::to_string(file->bytes) + " byte" +
                    (file->bytes == 1 ? "" : "s");
    }
    parts.insert(parts.end(), m_messages.begin(), m_messages.end());
    if (!ended.empty()) parts.push_back(ended);
    for (size_t i = 0; i < parts.size(); ++i)
        reason += (i == 0 ? (reason.empty() ? "" : ": ") : "; ") + parts[i];
    return reason.empty() ? "no reason given" : reason;
}

// ---- EngineCheckpoints ----

bool EngineCheckpoints::saveCheckpoint() {
    vov_report_handler_if* reports = vov_get_report_handler();
    const std::string& target = m_saveDirectory;
    if (m_restoreFailed) {
        // Half restored, the platform holds a state nobody saved.
        reports->warning(kSaveFailed, kEngineSource, __LINE__, kNotSaved, target.c_str(),
                         "the run did not start from its checkpoint; what was there before is "
                         "kept");
        return false;
    }
    CheckpointStaging staging(target);
    consoleSaveBegin();
    const bool begun = staging.begin();
    // Without a directory to write into, every target still takes part and is named: each
    // of its streams is refused with the reason.
    const std::string directory = begun ? staging.path() : target;
    const int refusal = begun ? 0 : staging.error();
    if (begun) {
        const std::string path = staging.path();
        consoleSaveWriting(target, [path] {
            // A file the save opens meanwhile is taken in the next round.
            for (int round = 0; round < 3 && !CheckpointStaging::removeDirectory(path); ++round)
                usleep(1000);
        });
    } else {
        consoleSaveEnd();
    }
    bool ok = walk(directory, target, false, refusal);
    if (begun && !consoleSaveAbandoned()) ok = saveParameters(directory, target) && ok;
    std::string why;
    if (ok) {
        consoleSaveCommitting();
        ok = staging.commit();
        consoleSaveEnd();
        if (!ok && !staging.obstruction().empty())
            why = "\"" + staging.obstruction() + "\" stands where a stream file goes (" +
                  std::strerror(staging.error()) + "); " + kKept;
        else if (!ok)
            why = std::string("the new checkpoint cannot take its place: ") +
                  std::strerror(staging.error()) + "; " + kKept;
    } else {
        consoleSaveEnd();
        why = begun ? std::string(kKept) : std::string(std::strerror(refusal)) + "; " + kKept;
    }
    if (!ok) {
        if (consoleSaveAbandoned()) return false;  // the second Ctrl-C has said it
        reports->error(kSaveFailed, kEngineSource, __LINE__, kNotSaved, target.c_str(),
                       why.c_str());
        consoleNoteSaveFailed();
    }
    return ok;
}

bool EngineCheckpoints::restoreCheckpoint() {
    // A folder without the parameters every save writes is refused before anything of it is
    // restored.
    if (compareParameters(m_restoreDirectory) &&
        walk(m_restoreDirectory, m_restoreDirectory, true, 0)) {
        reportRestartedFromReset();
        return true;
    }
    m_restoreFailed = true;
    vov_get_report_handler()->error(kRestoreFailed, kEngineSource, __LINE__, kNotRestored,
                                    m_restoreDirectory.c_str());
    return false;
}

namespace {

// The instances that have streams in a checkpoint directory: its files are INSTANCE-STREAM,
// and stream names hold no "-".
std::set<std::string> instancesSaved(const std::string& directory) {
    std::set<std::string> saved;
    for (const std::string& name : CheckpointStaging::entriesOf(directory)) {
        const size_t dash = name.rfind('-');
        if (dash != std::string::npos && dash > 0) saved.insert(name.substr(0, dash));
    }
    return saved;
}

// Whether a target has registers of its own that software sets (not only the group of
// extended target features every generated component carries).
constexpr const char* kFeatureGroup = "ExtendedTargetFeatureRegisterGroup";

bool hasRegisters(ksnapi::CAInterface* target) {
    ksnapi::SKIV* skiv = obtainSKIV(target);
    if (skiv == nullptr) return false;
    ksnapi::SKIVRegGroup_t groups[16];
    for (uint32_t start = 0;; start += 16) {
        uint32_t count = 0;
        if (skiv->SKIVRegGetGroups(start, 16, &count, groups) != ksnapi::SKIV_STATUS_OK)
            return false;
        for (uint32_t i = 0; i < count && i < 16; ++i)
            if (!groups[i].isPseudo && groups[i].numRegsInGroup != 0 &&
                std::strcmp(groups[i].name, kFeatureGroup) != 0)
                return true;
        if (count < 16) return false;
    }
}

bool isWithin(const std::string& name, const std::string& outer) {
    return name.size() > outer.size() && name.compare(0, outer.size(), outer) == 0 &&
           name[outer.size()] == '.';
}

}  // namespace

std::vector<std::string> EngineCheckpoints::restartedFromReset(const std::string& directory) {
    const std::set<std::string> saved = instancesSaved(directory);
    // The components software programs (they have registers) that the checkpoint holds nothing
    // of, each named once: one inside another that is named is left out, and a system with
    // saved parts is not one of them (its parts are looked at instead).
    auto holdsSaved = [&saved](const std::string& name) {
        for (auto it = saved.upper_bound(name); it != saved.end(); ++it) {
            if (it->compare(0, name.size(), name) != 0) break;
            if (isWithin(*it, name)) return true;
        }
        return false;
    };
    std::vector<std::string> names;
    for (const ksnapi::SKIVTargetInfo_t* info : m_host.targetRecords()) {
        if (info == nullptr || info->executesSoftware) continue;
        const std::string name = info->instanceName;
        if (saved.count(name) != 0 || holdsSaved(name)) continue;
        if (!hasRegisters(m_host.GetTarget(info->id))) continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> outermost;
    for (const std::string& name : names)
        if (outermost.empty() || !isWithin(name, outermost.back())) outermost.push_back(name);
    return outermost;
}

namespace {

// "dap; kdr_tqb2: GPIO0, UART0; kdr_tqb2.ktx700: timer0": the names below the system they all
// share, each under the system it is in.
std::string groupedNames(const std::vector<std::string>& names) {
    std::string common = names.empty() ? std::string() : names.front();
    for (const std::string& name : names)
        while (!common.empty() && !isWithin(name, common)) {
            const size_t dot = common.rfind('.');
            common = dot == std::string::npos ? std::string() : common.substr(0, dot);
        }
    std::map<std::string, std::vector<std::string>> bySystem;
    for (std::string name : names) {
        if (!common.empty()) name.erase(0, common.size() + 1);
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos)
            bySystem[""].push_back(name);
        else
            bySystem[name.substr(0, dot)].push_back(name.substr(dot + 1));
    }
    std::string text;
    for (const auto& [system, members] : bySystem) {
        if (!text.empty()) text += "; ";
        if (!system.empty()) text += system + ": ";
        for (size_t i = 0; i < members.size(); ++i) text += (i ? ", " : "") + members[i];
    }
    return text;
}

std::string lastPart(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

}  // namespace

void EngineCheckpoints::reportRestartedFromReset() {
    const std::vector<std::string> names = restartedFromReset(m_restoreDirectory);
    if (names.empty()) return;
    const std::set<std::string> saved = instancesSaved(m_restoreDirectory);
    std::string processors;
    size_t others = 0;
    for (const ksnapi::SKIVTargetInfo_t* info : m_host.targetRecords()) {
        if (info == nullptr || saved.count(info->instanceName) == 0) continue;
        if (info->executesSoftware)
            processors += (processors.empty() ? "" : ", ") + lastPart(info->instanceName);
        else
            ++others;
    }
    std::string restored = processors.empty() ? std::string() : processors + " and ";
    restored += std::to_string(others) + (processors.empty() ? " components" : " other components");
    vov_get_report_handler()->info(
        kRestoredType, kEngineSource, __LINE__,
        "%s hold their saved state; these started from reset, and firmware must set up again "
        "those of them it uses: %s",
        restored.c_str(), groupedNames(names).c_str());
}

bool EngineCheckpoints::walk(const std::string& directory, const std::string& shown, bool restore,
                             int refusal) {
    vov_report_handler_if* reports = vov_get_report_handler();
    const char* messageType = restore ? kRestoreFailed : kSaveFailed;
    bool all = true;
    auto run = [&](cp::CheckpointInterface& checkpoint, const char* name, bool engineState) {
        bool ok;
        std::string reason;
        {
            VOVStreamInterface streams(directory, name, shown);
            streams.refuseFiles(refusal);
            ok = restore ? checkpoint.restore(&streams) : checkpoint.save(&streams);
            // Written streams reach the disk only as they close; a failure there counts too.
            streams.closeAll();
            ok = ok && !streams.failed();
            if (!ok) reason = streams.failureReason();
        }
        if (ok) return;
        all = false;
        if (!restore && consoleSaveAbandoned()) return;
        if (engineState)
            reports->warning(messageType, kEngineSource, __LINE__, "%s",
                             restore ? kEngineRestoreFailed : kEngineSaveFailed);
        else
            reports->warning(messageType, kEngineSource, __LINE__,
                             restore ? kTargetRestoreFailed : kTargetSaveFailed, name);
        reports->error(messageType, kEngineSource, __LINE__, kTargetReason, name, reason.c_str());
    };
    for (const ksnapi::SKIVTargetInfo_t* info : m_host.targetRecords()) {
        // A second Ctrl-C has dropped the save and is ending the process.
        if (!restore && consoleSaveAbandoned()) return false;
        if (info == nullptr) continue;
        cp::CheckpointInterface* checkpoint = checkpointOf(m_host.GetTarget(info->id));
        if (checkpoint != nullptr) run(*checkpoint, info->instanceName, false);
    }
    cp::CheckpointInterface* own = checkpointOf(m_host.simulationInterface());
    if (own != nullptr) run(*own, kEngineStateName, true);
    return all;
}

namespace {

// Parameter names become member names, which the writer prints as they are.
bool printableName(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
    return true;
}

// The members every stream of a checkpoint starts with: the component, the format version and
// the preconditions, of which the engine has none. A stream saved by an older program has no
// preconditions member.
bool headerHolds(const tq::JSONValue& document) {
    if (!document.isObject() || !document.has("component") || !document.has("version"))
        return false;
    const tq::JSONValue& component = document.at("component");
    if (!component.isString() || component.asString() != EngineCheckpoints::kEngineStateName)
        return false;
    const tq::JSONValue& version = document.at("version");
    if (!version.isArray() || version.arraySize() != 3) return false;
    const uint64_t expected[3] = {11, 8, 59};
    for (uint64_t i = 0; i < 3; ++i) {
        const tq::JSONValue& part = version.at(i);
        if (!part.isInteger() || !part.isUnsigned() || part.asUint64() != expected[i]) return false;
    }
    return !document.has("preconditions") || document.at("preconditions").isObject();
}

}  // namespace

bool EngineCheckpoints::saveParameters(const std::string& directory, const std::string& shown) {
    tq::JSONValue document = tq::JSONValue::emptyObject();
    document["component"] = tq::JSONValue(kEngineStateName);
    tq::JSONValue version = tq::JSONValue::array();
    for (uint64_t part : {11u, 8u, 59u}) version.push_back(tq::JSONValue(part));
    document["version"] = version;
    tq::JSONValue parameters = tq::JSONValue::emptyObject();
    for (const auto& [name, value] : m_host.parameterValues())
        if (printableName(name)) parameters[name] = tq::JSONValue(value);
    document["parameters"] = parameters;
    // The layout of every stream of the folder; the engine has no preconditions.
    document["preconditions"] = tq::JSONValue::emptyObject();
    std::ostringstream text;
    tq::JSONCheckpointWriter().write(text, document);

    bool ok;
    std::string reason;
    {
        VOVStreamInterface streams(directory, kEngineStateName, shown);
        ok = streams.writeStreamFrom(kParameterStream, text);
        streams.closeAll();
        ok = ok && !streams.failed();
        if (!ok) reason = streams.failureReason();
    }
    if (!ok)
        vov_get_report_handler()->error(kSaveFailed, kEngineSource, __LINE__, kTargetReason,
                                        kEngineStateName, reason.c_str());
    return ok;
}

bool EngineCheckpoints::compareParameters(const std::string& directory) {
    std::istringstream text;
    std::string file;
    bool read;
    std::string missing;
    {
        VOVStreamInterface streams(directory, kEngineStateName);
        file = streams.streamPath(kParameterStream);
        read = streams.readStreamInto(kParameterStream, text);
        // Not a folder of this program's checkpoint, or not a whole one: every save writes
        // the stream. (Other failures to read it only keep the parameters from a comparison.)
        if (!read && access(file.c_str(), F_OK) != 0 && errno == ENOENT)
            missing = streams.failureReason();
    }
    vov_report_handler_if* reports = vov_get_report_handler();
    if (!missing.empty()) {
        reports->warning(kRestoreFailed, kEngineSource, __LINE__, "%s", kEngineRestoreFailed);
        reports->error(kRestoreFailed, kEngineSource, __LINE__, kTargetReason, kEngineStateName,
                       (missing + "; a checkpoint holds the parameters it was saved with").c_str());
        return false;
    }
    tq::JSONValue document;
    bool readable = false;
    if (read) {
        try {
            tq::JSONStreamReader reader(text);
            readable = reader.parseDocument(document, false) && headerHolds(document) &&
                       document.has("parameters") && document.at("parameters").isObject();
        } catch (const std::exception&) {
            readable = false;
        }
    }
    if (!readable) {
        reports->warning(kConfigurationDiffers, kEngineSource, __LINE__, kParametersUnreadable,
                         directory.c_str(), file.c_str());
        return true;
    }
    const tq::JSONValue& saved = document.at("parameters");
    for (const auto& [name, value] : m_host.parameterValues()) {
        if (!saved.has(name)) continue;
        const tq::JSONValue& before = saved.at(name);
        if (!before.isString() || before.asString() == value) continue;
        reports->warning(kConfigurationDiffers, kEngineSource, __LINE__, kParameterDiffers,
                         directory.c_str(), name.c_str(), before.asString().c_str(), name.c_str(),
                         value.c_str());
    }
    return true;
}

}  // namespace vov
