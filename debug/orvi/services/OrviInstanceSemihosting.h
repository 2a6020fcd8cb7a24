#pragma once
// The semihosting add-on of an Orvi instance: connects a model's console input and output and
// its semihosting calls to debugger clients.
// - writeOutput publishes "ORVI_SEMIHOSTING_OUTPUT";
// - readInput asks for input with "ORVI_SEMIHOSTING_INPUT_REQUEST" and takes the bytes clients
//   feed with semihosting_provideInputData; a blocking read serves the instance's queued
//   messages until bytes arrive, it is unblocked, the client goes away or it times out;
// - semihostingCall announces each call with "ORVI_SEMIHOSTING_CALL"; once the extension is
//   enabled, clients with synchronous streams on "ORVI_SEMIHOSTING_CALL_EXTENSION" may
//   implement the call (semihosting_return) or decline it (semihosting_notImplemented).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "debug/orvi/services/EventStream.h"
#include "debug/orvi/services/OrviServiceHost.h"
#include "protocol/orvi/OrviInstanceServices.h"

namespace orvi {
namespace r0master {

class OrviInstance;
class OrviInstanceEvent;

struct SemihostingCallResult {
    // A client returned a value.
    bool handled = false;
    uint64_t retval = 0;
};

class OrviInstanceSemihosting : public OrviInstanceAddOn {
  public:
    static constexpr OrviInstanceServices::Slot kServicesSlot = OrviInstanceServices::kSemihosting;
    static constexpr const char* kOwnerTypeName = "OrviInstanceSemihosting";

    // Stream-set indices, in the order the sources are added.
    enum Source : unsigned {
        kInputRequest,
        kInputUnblocked,
        kOutput,
        kCall,
        kCallExtension,
        kSourceCount
    };
    static const char* const kSourceNames[kSourceCount];
    static constexpr const char* kRawDescription =
        "If true all following user input should be fed into the model immediately when it "
        "becomes available, as if a terminal is switched to raw I/O. When this is false, the "
        "user input should be fed into the model when the users presses the return key "
        "(terminal 'cooked' mode). The user interface may allow editing the line before "
        "sending it to the model. The raw/cooked mode should stay active until the next "
        "ORVI_SEMIHOSTING_INPUT_REQEST or ORVI_SEMIHOSTING_INPUT_UNBLOCKED event for this file "
        "descriptor.";

    // readInput flags.
    static constexpr uint64_t kRaw = 1;
    static constexpr uint64_t kNonBlocking = 2;
    static constexpr uint64_t kNoInputRequest = 4;

    // Call states.
    enum CallState : int { kDisabled = 0, kIdle = 1, kWaiting = 2, kReturned = 3, kDeclined = 4 };

    // Bytes pending per file descriptor, and descriptors with pending input, at most.
    static constexpr size_t kMaxInputBytes = size_t(1) << 20;
    static constexpr size_t kMaxInputDescriptors = 256;

    static constexpr const char* kNoData = "data parameter does not contain any data";
    static constexpr const char* kSizeTooLarge =
        "size parameter is too large for the amount of data provided";
    static constexpr const char* kSizeTooSmall =
        "size parameter is too small for the amount of data provided";
    static constexpr const char* kInputFull =
        "Too much input data is pending for this file descriptor";
    static constexpr const char* kUnpromptedReturn = "Unprompted semihosting_return() call.";
    static constexpr const char* kUnpromptedNotImplemented =
        "Unprompted semihosting_notImplemented() call.";
    static constexpr const char* kCallInProgress =
        "Cannot perform a semihosting call while another semihosting call is in progress.";
    static constexpr const char* kUnexpectedTransition = "Unexpected semihosting state transition.";

    // Serves the messages queued for this thread without waiting; an answer other than E_ok
    // means no client can answer any more (no queue, connection gone).
    using MessagePump = std::function<OrviErrorCode()>;

    OrviInstanceSemihosting(OrviServiceHost* instance = nullptr,
                            OrviInstanceEvent* events = nullptr);
    // Attached to an Orvi instance, pumping its messages (the add-on holder's creator).
    OrviInstanceSemihosting(OrviInstance& instance, OrviInstanceEvent* events);
    ~OrviInstanceSemihosting() override;
    OrviInstanceSemihosting(const OrviInstanceSemihosting&) = delete;
    OrviInstanceSemihosting& operator=(const OrviInstanceSemihosting&) = delete;

    void attachTo(OrviServiceHost& instance);
    void attachTo(OrviInstance& instance);
    void setEventHandler(OrviInstanceEvent& events);
    void setMessagePump(MessagePump pump) { pump_ = std::move(pump); }
    // How long a wait on clients (a blocking read, a call offered to a client) may take.
    void setWaitTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    // Once: adds "ORVI_SEMIHOSTING_CALL_EXTENSION" and registers semihosting_return and
    // semihosting_notImplemented.
    void enableExtensions();

    // size 0: no limit. Answers the bytes read (possibly none).
    std::vector<uint8_t> readInput(uint64_t fDes, uint64_t size, uint64_t flags);
    bool writeOutput(uint64_t fDes, const uint8_t* data, uint64_t size);
    SemihostingCallResult semihostingCall(uint64_t operation, uint64_t parameter);
    // Ends a blocking readInput; any thread.
    void unblockInput();
    int getCallState() const;

  private:
    class SemihostingEventStream;
    friend class SemihostingEventStream;

    void provideInputData(OrviServiceRequest& request);
    void semihostingReturn(OrviServiceRequest& request);
    void notImplemented(OrviServiceRequest& request);
    void addSource(unsigned index);
    OrviErrorCode createStream(EventStream*& stream, const EventSourceInfo& source,
                               const std::vector<std::string>& fields);
    OrviErrorCode enableStream(SemihostingEventStream& stream);
    OrviErrorCode disableStream(SemihostingEventStream& stream);
    // False when no client can answer any more.
    bool pump();

    std::unique_ptr<OrviServiceHost> ownedHost_;
    OrviServiceHost* instance_ = nullptr;
    OrviInstanceEvent* events_ = nullptr;
    std::map<uint64_t, unsigned> sourceMap_;
    OrviEventStreamSet sets_[kSourceCount];
    std::vector<SemihostingEventStream*> liveStreams_;
    std::map<uint64_t, std::deque<uint8_t>> inputBuffers_;
    std::mutex inputMutex_;
    // Re-entrant: a client's callback may enable a stream while a call is announced.
    mutable std::recursive_mutex callMutex_;
    uint64_t retval_ = 0;
    std::atomic<uint8_t> unblock_{0};
    int callState_ = kDisabled;
    bool extensionsEnabled_ = false;
    MessagePump pump_;
    std::chrono::milliseconds timeout_{std::chrono::minutes(5)};
};

}  // namespace r0master
}  // namespace orvi
