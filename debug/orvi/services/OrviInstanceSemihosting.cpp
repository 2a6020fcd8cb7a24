#include "debug/orvi/services/OrviInstanceSemihosting.h"

#include <algorithm>
#include <thread>

#include "debug/orvi/services/OrviEventArrayField.h"
#include "debug/orvi/services/OrviInstanceEvent.h"
#include "debug/orvi/services/OrviInstanceServiceHost.h"
#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviInstance.h"
#include "protocol/orvi/OrviRequest.h"

namespace orvi {
namespace r0master {

namespace {
constexpr OrviU64JsonKey kFDes("fDes");
constexpr OrviU64JsonKey kData("data");
constexpr OrviU64JsonKey kSize("size");
constexpr OrviU64JsonKey kRetval("retval");

constexpr OrviU64JsonKey kFieldFDes("FDES");
constexpr OrviU64JsonKey kFieldNonBlock("NONBLOCK");
constexpr OrviU64JsonKey kFieldRaw("RAW");
constexpr OrviU64JsonKey kFieldSizeHint("SIZEHINT");
constexpr OrviU64JsonKey kFieldData("DATA");
constexpr OrviU64JsonKey kFieldSize("SIZE");
constexpr OrviU64JsonKey kFieldOperation("OPERATION");
constexpr OrviU64JsonKey kFieldParameter("PARAMETER");

constexpr uint64_t kNoPc = EventStream::kNoPc;
// Between two polls of a waiting loop.
constexpr std::chrono::milliseconds kPollInterval(1);

constexpr const char* kFDesInputText =
    "File descriptor number used for input. This is usually 0, meaning stdin.";
constexpr const char* kOperationText = "Value of the semihosting 2.0 OPERATION NUMBER REGISTER.";
constexpr const char* kParameterText = "Value of the semihosting 2.0 PARAMETER REGISTER.";

void emitCall(OrviEventStreamSet& set, uint64_t operation, uint64_t parameter) {
    if (set.empty()) return;
    OrviEventStream::emitEventBeginAllStreams(set, 0, kNoPc);
    OrviEventStream::addFieldAllStreams(set, kFieldOperation, operation);
    OrviEventStream::addFieldAllStreams(set, kFieldParameter, parameter);
    OrviEventStream::emitEventEndAllStreams(set);
}
}  // namespace

const char* const OrviInstanceSemihosting::kSourceNames[kSourceCount] = {
    "ORVI_SEMIHOSTING_INPUT_REQUEST", "ORVI_SEMIHOSTING_INPUT_UNBLOCKED", "ORVI_SEMIHOSTING_OUTPUT",
    "ORVI_SEMIHOSTING_CALL", "ORVI_SEMIHOSTING_CALL_EXTENSION"};

// A stream on one of the sources; its set is the add-on's set of that source.
class OrviInstanceSemihosting::SemihostingEventStream : public OrviEventStream {
  public:
    SemihostingEventStream(OrviInstanceSemihosting* owner, unsigned index)
        : owner_(owner), index_(index) {
        owner_->liveStreams_.push_back(this);
    }
    ~SemihostingEventStream() override {
        if (!owner_) return;
        if (isEnabled) disable();
        auto& live = owner_->liveStreams_;
        live.erase(std::remove(live.begin(), live.end(), this), live.end());
    }
    OrviErrorCode enable() override {
        if (isEnabled) return E_ok;
        if (!owner_) return E_error_enabling_event_stream;
        return owner_->enableStream(*this);
    }
    OrviErrorCode disable() override {
        if (!isEnabled) return E_ok;
        if (!owner_) {
            isEnabled = false;
            return E_ok;
        }
        return owner_->disableStream(*this);
    }
    unsigned index() const { return index_; }
    // The add-on goes first: the stream forgets it.
    void release() {
        owner_ = nullptr;
        isEnabled = false;
    }

  private:
    OrviInstanceSemihosting* owner_;
    unsigned index_;
};

OrviInstanceSemihosting::OrviInstanceSemihosting(OrviServiceHost* instance,
                                                 OrviInstanceEvent* events) {
    if (instance) {
        attachTo(*instance);
        if (events) setEventHandler(*events);
    }
}

OrviInstanceSemihosting::OrviInstanceSemihosting(OrviInstance& instance,
                                                 OrviInstanceEvent* events) {
    attachTo(instance);
    if (events) setEventHandler(*events);
}

OrviInstanceSemihosting::~OrviInstanceSemihosting() {
    std::vector<SemihostingEventStream*> live;
    live.swap(liveStreams_);
    for (SemihostingEventStream* s : live) s->release();
}

void OrviInstanceSemihosting::attachTo(OrviInstance& instance) {
    ownedHost_.reset(new OrviInstanceServiceHost(instance));
    OrviInstance* pumped = &instance;
    pump_ = [pumped] { return pumped->processAsyncMessages(); };
    attachTo(*ownedHost_);
}

void OrviInstanceSemihosting::attachTo(OrviServiceHost& instance) {
    instance_ = &instance;
    instance.registerFunction(
        "semihosting_provideInputData", kOwnerTypeName,
        makeServiceHandler([this](OrviServiceRequest& r) { provideInputData(r); }));
}

void OrviInstanceSemihosting::addSource(unsigned index) {
    EventSourceInfo& source = events_->addEventSource(kSourceNames[index], false);
    switch (index) {
        case kInputRequest:
            source.addField("FDES", "uint", 64,
                            std::string(kFDesInputText) +
                                " This value should be passed to the "
                                "semihosting_provideInputData() function when passing data.");
            source.addField("NONBLOCK", "bool", 1,
                            "If true this request stems from a non-blocking read operation.If "
                            "false the target instance is stuck in a blocking read until it "
                            "receives enough data.");
            source.addField("RAW", "bool", 1, kRawDescription);
            source.addField("SIZEHINT", "uint", 64,
                            "Number of bytes which the model will consume immediately.");
            break;
        case kInputUnblocked:
            source.addField("FDES", "uint", 64, kFDesInputText);
            break;
        case kOutput:
            source.addField("DATA", "bytes", 0,
                            "Characters (bytes) which are written to the file descriptor.");
            source.addField("SIZE", "uint", 64, "Number of bytes in DATA");
            source.addField("FDES", "uint", 64,
                            "File descriptor number used for input. This is usually 1, meaning "
                            "stdout or 2 meaning stderr. Other values have target instance or "
                            "target application specific semantics.");
            break;
        default:
            source.addField("OPERATION", "uint", 64, kOperationText);
            source.addField("PARAMETER", "uint", 64, kParameterText);
            break;
    }
    source.createStream =
        EventStreamCreateDelegate::bind<OrviInstanceSemihosting,
                                        &OrviInstanceSemihosting::createStream>(this);
    sourceMap_[source.evSrcId] = index;
}

void OrviInstanceSemihosting::setEventHandler(OrviInstanceEvent& events) {
    events_ = &events;
    for (unsigned i = kInputRequest; i <= kCall; ++i) addSource(i);
}

void OrviInstanceSemihosting::enableExtensions() {
    std::lock_guard<std::recursive_mutex> lock(callMutex_);
    if (extensionsEnabled_ || !events_ || !instance_) return;
    extensionsEnabled_ = true;
    addSource(kCallExtension);
    instance_->registerFunction(
        "semihosting_return", kOwnerTypeName,
        makeServiceHandler([this](OrviServiceRequest& r) { semihostingReturn(r); }));
    instance_->registerFunction(
        "semihosting_notImplemented", kOwnerTypeName,
        makeServiceHandler([this](OrviServiceRequest& r) { notImplemented(r); }));
    callState_ = kIdle;
}

OrviErrorCode OrviInstanceSemihosting::createStream(EventStream*& stream,
                                                    const EventSourceInfo& source,
                                                    const std::vector<std::string>&) {
    auto it = sourceMap_.find(source.evSrcId);
    if (it == sourceMap_.end()) return E_unknown_event_source;
    stream = new SemihostingEventStream(this, it->second);
    return E_ok;
}

OrviErrorCode OrviInstanceSemihosting::enableStream(SemihostingEventStream& stream) {
    if (stream.index() == kCallExtension) {
        if (!stream.syncEc) return E_error_enabling_event_stream;
        std::lock_guard<std::recursive_mutex> lock(callMutex_);
        if (callState_ != kIdle) return E_error_enabling_event_stream;
        sets_[kCallExtension].insert(&stream);
    } else {
        sets_[stream.index()].insert(&stream);
    }
    stream.isEnabled = true;
    return E_ok;
}

OrviErrorCode OrviInstanceSemihosting::disableStream(SemihostingEventStream& stream) {
    if (stream.index() == kCallExtension) {
        std::lock_guard<std::recursive_mutex> lock(callMutex_);
        if (callState_ != kIdle) return E_error_disabling_event_stream;
        sets_[kCallExtension].erase(&stream);
    } else {
        sets_[stream.index()].erase(&stream);
    }
    stream.isEnabled = false;
    return E_ok;
}

bool OrviInstanceSemihosting::pump() {
    if (!pump_) return false;
    OrviErrorCode code = pump_();
    return code != E_current_thread_does_not_have_a_message_queue && code != E_not_connected;
}

int OrviInstanceSemihosting::getCallState() const {
    std::lock_guard<std::recursive_mutex> lock(callMutex_);
    return callState_;
}

void OrviInstanceSemihosting::provideInputData(OrviServiceRequest& request) {
    uint64_t fDes = request.getArgU64(kFDes);
    std::vector<uint64_t> data;
    request.getArgU64Array(kData, data);
    uint64_t size = request.getArgU64(kSize);
    uint64_t n = data.size();
    if (n == 0) throw orviServiceError(E_data_size_error, kNoData);
    if (size > 8 * n) throw orviServiceError(E_data_size_error, kSizeTooLarge);
    if (size + 8 < 8 * n) throw orviServiceError(E_data_size_error, kSizeTooSmall);
    {
        std::lock_guard<std::mutex> lock(inputMutex_);
        auto it = inputBuffers_.find(fDes);
        if (it == inputBuffers_.end()) {
            if (inputBuffers_.size() >= kMaxInputDescriptors)
                throw orviServiceError(E_data_size_error, kInputFull);
            it = inputBuffers_.emplace(fDes, std::deque<uint8_t>()).first;
        }
        if (it->second.size() + size > kMaxInputBytes)
            throw orviServiceError(E_data_size_error, kInputFull);
        for (uint64_t i = 0; i < size; ++i)
            it->second.push_back(uint8_t(data[i / 8] >> (8 * (i % 8))));
    }
    request.setResultNull();
}

std::vector<uint8_t> OrviInstanceSemihosting::readInput(uint64_t fDes, uint64_t size,
                                                        uint64_t flags) {
    std::vector<uint8_t> result;
    std::unique_lock<std::mutex> lock(inputMutex_);
    // Map nodes stay where they are, so the reference survives unlocking.
    std::deque<uint8_t>& buffer = inputBuffers_[fDes];
    bool requested = false;
    if (buffer.empty() && !(flags & kNoInputRequest) && !sets_[kInputRequest].empty()) {
        lock.unlock();
        OrviEventStreamSet& set = sets_[kInputRequest];
        OrviEventStream::emitEventBeginAllStreams(set, 0, kNoPc);
        OrviEventStream::addFieldAllStreams(set, kFieldFDes, fDes);
        OrviEventStream::addBoolFieldAllStreams(set, kFieldNonBlock, (flags & kNonBlocking) != 0);
        OrviEventStream::addBoolFieldAllStreams(set, kFieldRaw, (flags & kRaw) != 0);
        OrviEventStream::addFieldAllStreams(set, kFieldSizeHint, size);
        OrviEventStream::emitEventEndAllStreams(set);
        lock.lock();
        requested = true;
        if (!(flags & kNonBlocking)) {
            // Wait for the bytes, serving the instance's messages meanwhile; give up when
            // unblocked, when no client can answer any more, or when the wait times out.
            unblock_.store(0);
            auto deadline = std::chrono::steady_clock::now() + timeout_;
            while (buffer.empty()) {
                lock.unlock();
                bool alive = pump();
                lock.lock();
                if (unblock_.exchange(0)) break;
                if (!buffer.empty()) break;
                if (!alive || std::chrono::steady_clock::now() >= deadline) break;
                lock.unlock();
                std::this_thread::sleep_for(kPollInterval);
                lock.lock();
            }
        }
    }
    while (!buffer.empty() && (size == 0 || result.size() < size)) {
        uint8_t byte = buffer.front();
        buffer.pop_front();
        result.push_back(byte);
        if (!(flags & kRaw) && byte == 0x0A) break;
    }
    lock.unlock();
    if (requested && !sets_[kInputUnblocked].empty()) {
        OrviEventStreamSet& set = sets_[kInputUnblocked];
        OrviEventStream::emitEventBeginAllStreams(set, 0, kNoPc);
        OrviEventStream::addFieldAllStreams(set, kFieldFDes, fDes);
        OrviEventStream::emitEventEndAllStreams(set);
    }
    return result;
}

bool OrviInstanceSemihosting::writeOutput(uint64_t fDes, const uint8_t* data, uint64_t size) {
    OrviEventStreamSet& set = sets_[kOutput];
    if (size == 0 || set.empty()) return false;
    std::vector<uint64_t> words(size / 8 + (size % 8 != 0), 0);
    for (uint64_t i = 0; i < size; ++i) words[i / 8] |= uint64_t(data[i]) << (8 * (i % 8));
    OrviEventStream::emitEventBeginAllStreams(set, 0, kNoPc);
    addU64ArrayFieldAllStreams(set, kFieldData, words);
    OrviEventStream::addFieldAllStreams(set, kFieldSize, size);
    OrviEventStream::addFieldAllStreams(set, kFieldFDes, fDes);
    OrviEventStream::emitEventEndAllStreams(set);
    return true;
}

SemihostingCallResult OrviInstanceSemihosting::semihostingCall(uint64_t operation,
                                                               uint64_t parameter) {
    std::unique_lock<std::recursive_mutex> lock(callMutex_);
    if (callState_ == kWaiting || callState_ == kReturned || callState_ == kDeclined)
        throw OrviInternalError(kCallInProgress);
    emitCall(sets_[kCall], operation, parameter);
    if (callState_ == kDisabled) return SemihostingCallResult();
    retval_ = 0;
    // Set 4 changes only while idle, so it stays as it is during the walk.
    std::vector<OrviEventStream*> offered(sets_[kCallExtension].begin(),
                                          sets_[kCallExtension].end());
    for (OrviEventStream* stream : offered) {
        callState_ = kWaiting;
        OrviRequest request;
        stream->emitEventBegin(&request, 0, kNoPc);
        stream->addField(kFieldOperation, operation);
        stream->addField(kFieldParameter, parameter);
        lock.unlock();
        stream->emitEventEnd(true);
        lock.lock();
        auto deadline = std::chrono::steady_clock::now() + timeout_;
        while (callState_ == kWaiting) {
            lock.unlock();
            bool alive = pump();
            lock.lock();
            if (callState_ != kWaiting) break;
            // A client that cannot or does not answer has declined.
            if (!alive || std::chrono::steady_clock::now() >= deadline) {
                callState_ = kDeclined;
                break;
            }
            lock.unlock();
            std::this_thread::sleep_for(kPollInterval);
            lock.lock();
        }
        if (callState_ == kDeclined) continue;
        if (callState_ == kDisabled || callState_ == kIdle) {
            callState_ = kIdle;
            throw OrviInternalError(kUnexpectedTransition);
        }
        break;
    }
    int finalState = callState_;
    callState_ = kIdle;
    SemihostingCallResult result;
    result.handled = finalState == kReturned;
    result.retval = retval_;
    return result;
}

void OrviInstanceSemihosting::semihostingReturn(OrviServiceRequest& request) {
    std::lock_guard<std::recursive_mutex> lock(callMutex_);
    if (callState_ != kWaiting) throw orviServiceError(E_invalid_context, kUnpromptedReturn);
    // Without a value the call is not answered: the request fails and the call still waits.
    uint64_t value = request.getArgU64(kRetval);
    callState_ = kReturned;
    retval_ = value;
    request.setResultNull();
}

void OrviInstanceSemihosting::notImplemented(OrviServiceRequest& request) {
    std::lock_guard<std::recursive_mutex> lock(callMutex_);
    if (callState_ != kWaiting)
        throw orviServiceError(E_invalid_context, kUnpromptedNotImplemented);
    callState_ = kDeclined;
    request.setResultNull();
}

void OrviInstanceSemihosting::unblockInput() {
    std::lock_guard<std::mutex> lock(inputMutex_);
    unblock_.exchange(1);
}

}  // namespace r0master
}  // namespace orvi
