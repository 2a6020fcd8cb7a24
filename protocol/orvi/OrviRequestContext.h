#pragma once
// What every registered Orvi function receives: the parsed request with typed argument
// readers, and a word buffer in which the function builds its response.
//
// Argument errors are uniform: a missing required argument throws E_missing_mandatory_argument
// "Missing mandatory argument.", a mistyped one E_argument_type_mismatch; both carry data
// naming the argument ({name:"count"}).
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviMessage.h"
#include "protocol/orvi/OrviU64JsonKey.h"
#include "protocol/orvi/OrviU64JsonReader.h"
#include "protocol/orvi/OrviU64JsonWriter.h"
#include "protocol/orvi/OrviValue.h"

namespace orvi {
namespace r0master {

class OrviRequestContext {
  public:
    static constexpr const char* kMissingArgumentMessage = "Missing mandatory argument.";
    static constexpr const char* kMalformattedRequestMessage =
        "Received malformatted request. Expecting optional id (NumberU64), mandatory method "
        "(String), optional params (Object).";

    // Throws E_malformatted_request (-177) for a message that cannot be read. The message
    // must outlive the context.
    explicit OrviRequestContext(const uint64_t* message);
    OrviRequestContext(const uint64_t* begin, const uint64_t* end);
    ~OrviRequestContext();
    OrviRequestContext(const OrviRequestContext&) = delete;
    OrviRequestContext& operator=(const OrviRequestContext&) = delete;

    std::string getMethod() const { return method_; }
    const uint64_t* message() const { return begin_; }
    const uint64_t* messageEnd() const { return end_; }
    bool isNotification() const { return request_->isNotification(); }
    uint64_t getRequestIdOrZero() const { return request_->getRequestIdOrZero(); }
    uint64_t getTargetInstId() const { return request_->getTargetInstId(); }
    OrviParsedRequest& request() { return *request_; }
    OrviU64JsonObjectReader& params() { return request_->params(); }

    // Required arguments.
    uint64_t getArgU64(const OrviU64JsonKey& key);
    std::string getArgString(const OrviU64JsonKey& key);
    bool getArgBool(const OrviU64JsonKey& key);
    std::vector<uint64_t> getArgU64Array(const OrviU64JsonKey& key);
    OrviValueMap getArgMap(const OrviU64JsonKey& key);
    OrviValue getArgValue(const OrviU64JsonKey& key);
    // The cursor stays inside the array: read its elements before the next argument.
    OrviU64JsonArrayReader getArgArray(const OrviU64JsonKey& key);
    void getArg(const OrviU64JsonKey& key, uint64_t& out) { out = getArgU64(key); }
    void getArg(const OrviU64JsonKey& key, std::string& out) { out = getArgString(key); }
    void getArg(const OrviU64JsonKey& key, bool& out) { out = getArgBool(key); }
    void getArg(const OrviU64JsonKey& key, std::vector<uint64_t>& out) {
        out = getArgU64Array(key);
    }
    void getArg(const OrviU64JsonKey& key, OrviValueMap& out) { out = getArgMap(key); }
    void getArg(const OrviU64JsonKey& key, OrviValue& out) { out = getArgValue(key); }

    // Optional arguments: false and the out value untouched when absent.
    bool getOptionalArgString(const OrviU64JsonKey& key, std::string& out);
    std::string getOptionalArgString(const OrviU64JsonKey& key, const std::string& defaultValue);
    bool getOptionalArgValue(const OrviU64JsonKey& key, OrviValue& out);
    bool getOptionalArgBool(const OrviU64JsonKey& key, bool& out);
    bool getOptionalArgU64(const OrviU64JsonKey& key, uint64_t& out);
    bool getOptionalArgU64Array(const OrviU64JsonKey& key, std::vector<uint64_t>& out);
    bool getOptionalArgMap(const OrviU64JsonKey& key, OrviValueMap& out);
    bool getOptionalArgStringArray(const OrviU64JsonKey& key, std::vector<std::string>& out);
    bool getOptionalArg(const OrviU64JsonKey& key, std::string& out) {
        return getOptionalArgString(key, out);
    }
    bool getOptionalArg(const OrviU64JsonKey& key, bool& out) {
        return getOptionalArgBool(key, out);
    }
    bool getOptionalArg(const OrviU64JsonKey& key, uint64_t& out) {
        return getOptionalArgU64(key, out);
    }
    bool getOptionalArg(const OrviU64JsonKey& key, OrviValue& out) {
        return getOptionalArgValue(key, out);
    }

    // Runs read() over a required argument: E_unknown_member becomes E_missing_mandatory_argument,
    // E_type_mismatch becomes E_argument_type_mismatch (data kept).
    template <class Fn>
    void readArg(Fn read) {
        try {
            read();
        } catch (OrviErrorException& e) {
            remapArgumentError(e, true);
            throw;
        }
    }
    template <class Fn>
    bool readOptionalArg(const OrviU64JsonKey& key, Fn read) {
        if (!params().findMember(key)) return false;
        try {
            params().readMember(key, read);
        } catch (OrviErrorException& e) {
            remapArgumentError(e, false);
            throw;
        }
        return true;
    }

    // Response building. beginResult: the writer is positioned for the one result value.
    OrviU64JsonWriter& beginResult();
    const std::vector<uint64_t>& setResultNull();
    const std::vector<uint64_t>& setResult(const OrviValue& value);
    // Discards anything written so far; a non-empty data text is parsed as JSON text.
    const std::vector<uint64_t>& setError(OrviErrorCode code, const std::string& message,
                                          const std::string& dataJsonText = std::string());
    // Closes the open response (if any) and returns its words.
    const std::vector<uint64_t>& finishResponse();
    bool hasOpenResponse() const { return responseOpen_; }
    OrviU64JsonWriter& responseWriter() { return response_; }

  private:
    void beginResponse();
    static void remapArgumentError(OrviErrorException& e, bool required);

    const uint64_t* begin_;
    const uint64_t* end_;
    std::string method_;
    OrviParsedRequest* request_ = nullptr;
    OrviU64JsonWriter response_;
    size_t responseHeader_ = 0;
    bool responseOpen_ = false;
};

}  // namespace r0master
}  // namespace orvi
