#pragma once
// The per-instance table of callable Orvi functions and the dispatcher of incoming messages.
// Requests and notifications go by method name to the registered function, which reads its
// arguments and sends its own response; responses go to the local response handler (the
// instance's pending request set). The decoder sends only the error responses it produces.
//
// Used on one thread at a time (the thread that delivers the instance's messages); holds no
// lock. Registration happens while no message is dispatched.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "protocol/orvi/OrviInterface.h"
#include "protocol/orvi/OrviValue.h"

namespace orvi {
namespace r0master {

class OrviLogger;
class OrviRequestContext;

class OrviFunctionDecoder : public OrviInterface {
  public:
    static constexpr const char* kFunctionNotSupportedMessage =
        "instance does not support this function";
    static constexpr const char* kUnsupportedArgumentMessage = "Unsupported argument";
    // Any other exception escaping a function is answered with E_internal_error and this text
    // followed by its what() text.
    static constexpr const char* kUnexpectedExceptionMessage = "Unexpected exception in function: ";

    class FunctionMapEntry {
      public:
        FunctionMapEntry(const std::string& name, const char* descriptionJson,
                         const char* ownerTypeName);
        virtual ~FunctionMapEntry() = default;
        virtual void call(OrviRequestContext& context) = 0;
        const OrviValue& functionInfo() const { return *functionInfo_; }

      private:
        // Shared by every entry of the same description: the parsed value never changes.
        std::shared_ptr<const OrviValue> functionInfo_;
    };

    template <class T>
    class FunctionMapEntryFunctionoid : public FunctionMapEntry {
      public:
        using Member = void (T::*)(OrviRequestContext&);
        FunctionMapEntryFunctionoid(T* object, Member member, const std::string& name,
                                    const char* descriptionJson, const char* ownerTypeName)
            : FunctionMapEntry(name, descriptionJson, ownerTypeName),
              object_(object),
              member_(member) {}
        void call(OrviRequestContext& context) override { (object_->*member_)(context); }

      private:
        T* object_;
        Member member_;
    };

    // A function many decoders offer alike (the decoder's own two, those of every instance):
    // one record per process holds its name and parsed description, and a decoder offering it
    // keeps only the object it calls the function on. Records live as long as the module that
    // made them (statics) and are never copied.
    class SharedFunction : public FunctionMapEntry {
      public:
        using Call = void (*)(void* object, OrviRequestContext& context);
        SharedFunction(const char* name, const char* descriptionJson, const char* ownerTypeName,
                       Call call)
            : FunctionMapEntry(name, descriptionJson, ownerTypeName), name_(name), call_(call) {}
        SharedFunction(const SharedFunction&) = delete;
        SharedFunction& operator=(const SharedFunction&) = delete;
        const std::string& name() const { return name_; }
        void callOn(void* object, OrviRequestContext& context) const { call_(object, context); }
        // A shared record has no object of its own: its decoder calls callOn.
        void call(OrviRequestContext& context) override;

        template <class T, void (T::*Member)(OrviRequestContext&)>
        static void callMember(void* object, OrviRequestContext& context) {
            (static_cast<T*>(object)->*Member)(context);
        }

      private:
        std::string name_;
        Call call_;
    };

    explicit OrviFunctionDecoder(const OrviLogger& logger);
    ~OrviFunctionDecoder() override;
    OrviFunctionDecoder(const OrviFunctionDecoder&) = delete;
    OrviFunctionDecoder& operator=(const OrviFunctionDecoder&) = delete;

    // A name already registered throws OrviInternalError and leaves the first entry in place.
    template <class T>
    void registerFunction(T* object, void (T::*member)(OrviRequestContext&),
                          const std::string& name, const char* descriptionJson,
                          const char* ownerTypeName) {
        checkNotRegistered(name);
        functions_.emplace(name, std::make_unique<FunctionMapEntryFunctionoid<T>>(
                                     object, member, name, descriptionJson, ownerTypeName));
    }
    // The shared function, called on the object: registered, unregistered, listed and called
    // like a function of this decoder's own (a name already registered throws alike).
    void registerSharedFunction(const SharedFunction& function, void* object);
    // An unknown name throws OrviInternalError.
    void unregisterFunction(const std::string& name);
    bool isRegistered(const std::string& name) const { return findFunction(name) != nullptr; }
    const FunctionMapEntry* findFunction(const std::string& name) const;

    void forwardResponsesTo(OrviInterface* localResponseHandler) {
        localResponseHandler_ = localResponseHandler;
    }
    void setRemoteOrviInterface(OrviInterface* remote) { remoteInterface_ = remote; }
    OrviInterface* getRemoteOrviInterface() const { return remoteInterface_; }
    bool checksUnsupportedArguments() const { return checkUnsupportedArguments_; }
    void setCheckUnsupportedArguments(bool on) { checkUnsupportedArguments_ = on; }

    // Run once, before the first request (not a notification) is looked up: an owner that
    // registers its functions only when the instance is first used. A failure of it is answered
    // to that request as a failing function's would be. Empty: none.
    void setBeforeFirstRequest(std::function<void()> hook) {
        beforeFirstRequest_ = std::move(hook);
    }

    // A malformed request throws E_malformatted_request and nothing is sent.
    OrviErrorCode orviHandleMessage(const uint64_t* message) override;
    // Reserved: always throws E_function_not_supported_by_instance.
    void* obtainInterface(uint64_t instId, const std::string& interfaceName) override;

  private:
    struct SharedSlot {
        const SharedFunction* function;
        void* object;
    };
    // The decoder's two and an instance's few, in name order.
    static constexpr size_t kSharedSlots = 8;

    const SharedSlot* findShared(const std::string& name) const;
    void checkNotRegistered(const std::string& name) const;
    OrviErrorCode orviHandleRequest(const uint64_t* message);
    OrviErrorCode orviHandleResponse(const uint64_t* message);
    void checkUnsupportedArguments(const FunctionMapEntry& entry, OrviRequestContext& context);
    void sendError(OrviRequestContext& context, OrviErrorCode code, const std::string& message,
                   const std::string& data, const char* noRemoteText);

    void instance_checkFunctionSupport(OrviRequestContext& context);
    void instance_getFunctionInfo(OrviRequestContext& context);

    std::map<std::string, std::unique_ptr<FunctionMapEntry>> functions_;
    // Shared functions beyond the slots are kept in functions_ as entries of their own.
    SharedSlot shared_[kSharedSlots] = {};
    size_t sharedCount_ = 0;
    std::function<void()> beforeFirstRequest_;
    OrviInterface* localResponseHandler_ = nullptr;
    OrviInterface* remoteInterface_ = nullptr;
    const OrviLogger& logger_;
    bool checkUnsupportedArguments_ = false;
};

}  // namespace r0master
}  // namespace orvi
