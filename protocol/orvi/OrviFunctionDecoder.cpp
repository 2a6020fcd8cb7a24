#include "protocol/orvi/OrviFunctionDecoder.h"

#include <mutex>
#include <unordered_map>

#include "protocol/orvi/OrviAbandonedRequests.h"
#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviFunctionDescriptions.h"
#include "protocol/orvi/OrviJsonParser.h"
#include "protocol/orvi/OrviLogger.h"
#include "protocol/orvi/OrviRequestContext.h"
#include "protocol/orvi/OrviStringHelpers.h"
#include "protocol/orvi/OrviU64JsonReader.h"
#include "protocol/orvi/OrviU64JsonWriter.h"

namespace orvi {
namespace r0master {

namespace {
constexpr OrviU64JsonKey kArgsKey("args");
constexpr OrviU64JsonKey kFunctionsKey("functions");
constexpr OrviU64JsonKey kNameKey("name");
constexpr OrviU64JsonKey kPrefixKey("prefix");
const std::string kInstIdName = "instId";

// Whether the description's "args" object declares the name.
bool declaresArgument(const OrviValue& info, const std::string& name, bool& hasArgs) {
    hasArgs = false;
    if (info.getType() != OrviValue::Object) return false;
    OrviU64JsonReader reader(info);
    OrviU64JsonObjectReader object = reader.openObject();
    if (!object.findMember(kArgsKey) || reader.peekType() != OrviValue::Object) return false;
    hasArgs = true;
    OrviU64JsonObjectReader args = reader.openObject();
    return args.findMember(name);
}

// Every instance registers the same descriptions: each text is parsed once per process, and
// later registrations share the parsed value. Texts that fail to parse are not kept (each
// registration reports them). Most descriptions are constants registered again and again from
// the same address: a text is found by its address first (its characters compared, as an
// address may be reused for another text), and by its characters only when that fails.
class ParsedDescriptions {
  public:
    using Value = std::shared_ptr<const OrviValue>;

    Value find(const char* text) {
        std::lock_guard<std::mutex> hold(lock_);
        auto at = byAddress_.find(text);
        if (at != byAddress_.end() && at->second->first == text) return at->second->second;
        auto it = parsed_.find(std::string(text));
        if (it == parsed_.end()) return nullptr;
        remember(text, *it);
        return it->second;
    }
    void keep(const char* text, const Value& value) {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = parsed_.emplace(std::string(text), value).first;
        remember(text, *it);
    }

  private:
    using Entry = std::pair<const std::string, Value>;
    // Texts built for a registration come from ever new addresses: their number is bounded.
    static constexpr size_t kMaxAddresses = 1024;
    void remember(const char* text, const Entry& entry) {
        if (byAddress_.size() < kMaxAddresses || byAddress_.count(text)) byAddress_[text] = &entry;
    }

    std::mutex lock_;
    std::unordered_map<std::string, Value> parsed_;
    // The nodes of parsed_ do not move.
    std::unordered_map<const char*, const Entry*> byAddress_;
};

ParsedDescriptions& parsedDescriptions() {
    // Destroyed with the module that holds this code (a plug-in can be unloaded).
    static ParsedDescriptions descriptions;
    return descriptions;
}
}  // namespace

OrviFunctionDecoder::FunctionMapEntry::FunctionMapEntry(const std::string& name,
                                                        const char* descriptionJson,
                                                        const char* ownerTypeName) {
    const char* const text = descriptionJson ? descriptionJson : "";
    functionInfo_ = parsedDescriptions().find(text);
    if (functionInfo_) return;
    OrviU64JsonWriter words;
    bool parsed = true;
    try {
        jsonTextToU64Json(text, words);
    } catch (OrviErrorException& e) {
        parsed = false;
        OrviLogger(ownerTypeName ? ownerTypeName : "")
            .orviLogError("Error while parsing FunctionInfo JSON for function '%s':\n%s\n",
                          name.c_str(), e.what());
    }
    auto info = std::make_shared<OrviValue>();
    if (!words.empty()) {
        try {
            *info = readValueFromWords(words.data(), words.data() + words.size());
        } catch (OrviErrorException&) {
            parsed = false;
            info->setNull();
        }
    }
    functionInfo_ = info;
    if (parsed) parsedDescriptions().keep(text, functionInfo_);
}

void OrviFunctionDecoder::SharedFunction::call(OrviRequestContext&) {
    throw OrviInternalError("OrviFunctionDecoderInternal: shared function '" + name_ +
                            "' called without its object");
}

namespace {
// A shared function kept as an entry of the decoder's own map (when its slots are full).
class SharedFunctionEntry : public OrviFunctionDecoder::FunctionMapEntry {
  public:
    SharedFunctionEntry(const OrviFunctionDecoder::SharedFunction& function, void* object)
        : FunctionMapEntry(static_cast<const FunctionMapEntry&>(function)),  // its description
          function_(function),
          object_(object) {}
    void call(OrviRequestContext& context) override { function_.callOn(object_, context); }

  private:
    const OrviFunctionDecoder::SharedFunction& function_;
    void* object_;
};

}  // namespace

OrviFunctionDecoder::OrviFunctionDecoder(const OrviLogger& logger) : logger_(logger) {
    static const SharedFunction checkFunctionSupport(
        "instance_checkFunctionSupport", orviFunctionDescription::instance_checkFunctionSupport,
        "OrviFunctionDecoder",
        &SharedFunction::callMember<OrviFunctionDecoder,
                                    &OrviFunctionDecoder::instance_checkFunctionSupport>);
    static const SharedFunction getFunctionInfo(
        "instance_getFunctionInfo", orviFunctionDescription::instance_getFunctionInfo,
        "OrviFunctionDecoder",
        &SharedFunction::callMember<OrviFunctionDecoder,
                                    &OrviFunctionDecoder::instance_getFunctionInfo>);
    registerSharedFunction(checkFunctionSupport, this);
    registerSharedFunction(getFunctionInfo, this);
    checkUnsupportedArguments_ = getEnvU64("ORVI_CHECK_UNSUPPORTED_ARGUMENTS", 0) != 0;
}

OrviFunctionDecoder::~OrviFunctionDecoder() = default;

void OrviFunctionDecoder::checkNotRegistered(const std::string& name) const {
    if (functions_.count(name) || findShared(name))
        throw OrviInternalError("OrviFunctionDecoderInternal::registerFunction(" + name +
                                "): function is already registered");
}

const OrviFunctionDecoder::SharedSlot* OrviFunctionDecoder::findShared(
    const std::string& name) const {
    for (size_t i = 0; i < sharedCount_; ++i)
        if (shared_[i].function->name() == name) return &shared_[i];
    return nullptr;
}

void OrviFunctionDecoder::registerSharedFunction(const SharedFunction& function, void* object) {
    checkNotRegistered(function.name());
    if (sharedCount_ == kSharedSlots) {
        functions_.emplace(function.name(),
                           std::make_unique<SharedFunctionEntry>(function, object));
        return;
    }
    size_t at = sharedCount_;
    while (at > 0 && function.name() < shared_[at - 1].function->name()) {
        shared_[at] = shared_[at - 1];
        --at;
    }
    shared_[at] = SharedSlot{&function, object};
    ++sharedCount_;
}

void OrviFunctionDecoder::unregisterFunction(const std::string& name) {
    auto it = functions_.find(name);
    if (it != functions_.end()) {
        functions_.erase(it);
        return;
    }
    if (const SharedSlot* slot = findShared(name)) {
        for (size_t i = static_cast<size_t>(slot - shared_); i + 1 < sharedCount_; ++i)
            shared_[i] = shared_[i + 1];
        shared_[--sharedCount_] = SharedSlot{};
        return;
    }
    throw OrviInternalError("OrviFunctionDecoderInternal::unregisterFunction(" + name +
                            "): No function by that name registered");
}

const OrviFunctionDecoder::FunctionMapEntry* OrviFunctionDecoder::findFunction(
    const std::string& name) const {
    auto it = functions_.find(name);
    if (it != functions_.end()) return it->second.get();
    const SharedSlot* slot = findShared(name);
    return slot ? slot->function : nullptr;
}

OrviErrorCode OrviFunctionDecoder::orviHandleMessage(const uint64_t* message) {
    unsigned kind = getMessageKind(message);
    // A request whose caller's connection has closed is not served: nobody takes its answer.
    if (kind == u64json::kRequest && isOrviRequestAbandoned(message)) return E_ok;
    if (kind == u64json::kRequest || kind == u64json::kNotification)
        return orviHandleRequest(message);
    return orviHandleResponse(message);
}

OrviErrorCode OrviFunctionDecoder::orviHandleResponse(const uint64_t* message) {
    if (!localResponseHandler_)
        throw OrviInternalError(
            "OrviFunctionDecoderInternal::orviHandleResponse() called but no local response "
            "handler "
            "was set (forwardResponsesTo() was not called)");
    return localResponseHandler_->orviHandleMessage(message);
}

void* OrviFunctionDecoder::obtainInterface(uint64_t, const std::string&) {
    throw OrviErrorExceptionString(E_function_not_supported_by_instance,
                                   "obtainInterface() is reserved for future use.", std::string());
}

void OrviFunctionDecoder::sendError(OrviRequestContext& context, OrviErrorCode code,
                                    const std::string& message, const std::string& data,
                                    const char* noRemoteText) {
    if (!remoteInterface_) throw OrviInternalError(noRemoteText);
    const std::vector<uint64_t>& words = context.setError(code, message, data);
    remoteInterface_->orviHandleMessage(words.data());
}

OrviErrorCode OrviFunctionDecoder::orviHandleRequest(const uint64_t* message) {
    static const char* const kNoRemoteForError =
        "OrviFunctionDecoderInternal::orviHandleRequest(): function caused an error but no "
        "remoteOrviInterface set to report the error to";
    OrviRequestContext context(message);
    if (beforeFirstRequest_ && !context.isNotification()) {
        const std::function<void()> hook = std::move(beforeFirstRequest_);
        beforeFirstRequest_ = nullptr;
        try {
            hook();
        } catch (OrviErrorException& e) {
            sendError(context, e.code, e.getMessage(), e.getData(), kNoRemoteForError);
            context.finishResponse();
            return E_ok;
        } catch (std::exception& e) {
            sendError(context, E_internal_error,
                      std::string(kUnexpectedExceptionMessage) + e.what(), std::string(),
                      kNoRemoteForError);
            context.finishResponse();
            return E_ok;
        }
    }
    FunctionMapEntry* entry = nullptr;
    SharedSlot shared{nullptr, nullptr};
    auto it = functions_.find(context.getMethod());
    if (it != functions_.end()) {
        entry = it->second.get();
    } else if (const SharedSlot* slot = findShared(context.getMethod())) {
        shared = *slot;  // copied: the function may unregister itself
    }
    if (!entry && !shared.function) {
        if (context.isNotification()) {
            logger_.orviLogError(
                "OrviFunctionDecoderInternal::orviHandleRequest(): notification '%s' not supported "
                "by instance instId=%lld",
                context.getMethod().c_str(), static_cast<long long>(context.getTargetInstId()));
            return E_ok;
        }
        sendError(context, E_function_not_supported_by_instance, kFunctionNotSupportedMessage,
                  std::string(),
                  "OrviFunctionDecoderInternal::orviHandleRequest(): function not supported by "
                  "instance but no remoteOrviInterface set to report the "
                  "E_function_not_supported_by_instance error to");
        return E_ok;
    }
    try {
        if (checkUnsupportedArguments_)
            checkUnsupportedArguments(
                entry ? *entry : static_cast<const FunctionMapEntry&>(*shared.function), context);
        if (entry)
            entry->call(context);
        else
            shared.function->callOn(shared.object, context);
    } catch (OrviErrorException& e) {
        sendError(context, e.code, e.getMessage(), e.getData(), kNoRemoteForError);
    } catch (std::exception& e) {
        // A failure of any other kind must not unwind through the transport: it is answered
        // like an internal Orvi error.
        sendError(context, E_internal_error, std::string(kUnexpectedExceptionMessage) + e.what(),
                  std::string(), kNoRemoteForError);
    }
    context.finishResponse();
    return E_ok;
}

void OrviFunctionDecoder::checkUnsupportedArguments(const FunctionMapEntry& entry,
                                                    OrviRequestContext& context) {
    OrviParsedRequest request(context.message(), context.messageEnd());
    OrviU64JsonObjectReader& params = request.params();
    std::string name;
    while (params.nextMemberName(name)) {
        params.reader().skipValue();
        if (name == kInstIdName) continue;
        bool hasArgs;
        if (!declaresArgument(entry.functionInfo(), name, hasArgs)) {
            OrviErrorUnknownMember e(name);
            e.code = E_unsupported_argument_name;
            e.setMessage(kUnsupportedArgumentMessage);
            throw e;
        }
    }
}

void OrviFunctionDecoder::instance_checkFunctionSupport(OrviRequestContext& context) {
    bool answer = true;
    OrviU64JsonArrayReader functions = context.getArgArray(kFunctionsKey);
    OrviU64JsonReader& r = functions.reader();
    while (answer && functions.nextElement()) {
        OrviU64JsonReader element = r.nextValueReader();
        OrviU64JsonObjectReader object = element.openObject();
        std::string name;
        object.getString(kNameKey, name);
        const FunctionMapEntry* entry = findFunction(name);
        if (!entry) {
            answer = false;
            break;
        }
        if (!object.findMember(kArgsKey)) continue;
        std::vector<std::string> args;
        object.readMember(kArgsKey, [&] {
            OrviU64JsonArrayReader array = element.openArray();
            while (array.nextElement()) args.push_back(element.readString());
        });
        bool hasArgs;
        declaresArgument(entry->functionInfo(), std::string(), hasArgs);
        if (!hasArgs) throw OrviErrorUnknownMember(kArgsKey);
        for (const std::string& arg : args) {
            if (!declaresArgument(entry->functionInfo(), arg, hasArgs)) {
                answer = false;
                break;
            }
        }
    }
    context.beginResult().writeBool(answer);
    const std::vector<uint64_t>& words = context.finishResponse();
    if (remoteInterface_) remoteInterface_->orviHandleMessage(words.data());
}

void OrviFunctionDecoder::instance_getFunctionInfo(OrviRequestContext& context) {
    std::string prefix = context.getOptionalArgString(kPrefixKey, std::string());
    OrviU64JsonWriter& w = context.beginResult();
    {
        OrviU64JsonWriterScope object = w.beginObject();
        // The decoder's own entries and the shared ones, merged in name order.
        auto matches = [&prefix](const std::string& name) {
            return name.compare(0, prefix.size(), prefix) == 0;
        };
        size_t next = 0;
        while (next < sharedCount_ && shared_[next].function->name() < prefix) ++next;
        for (auto it = functions_.lower_bound(prefix); it != functions_.end() && matches(it->first);
             ++it) {
            for (; next < sharedCount_ && shared_[next].function->name() < it->first; ++next)
                object.addMember(shared_[next].function->name(),
                                 shared_[next].function->functionInfo());
            object.addMember(it->first, it->second->functionInfo());
        }
        for (; next < sharedCount_ && matches(shared_[next].function->name()); ++next)
            object.addMember(shared_[next].function->name(),
                             shared_[next].function->functionInfo());
    }
    const std::vector<uint64_t>& words = context.finishResponse();
    if (remoteInterface_) remoteInterface_->orviHandleMessage(words.data());
}

}  // namespace r0master
}  // namespace orvi
