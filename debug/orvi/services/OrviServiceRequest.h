#pragma once
// What a service function sees of one call: its arguments and the response being built.
// The typed readers follow the protocol's argument rules (a missing mandatory argument answers
// E_missing_mandatory_argument, a wrong type E_argument_type_mismatch naming the argument); they
// are virtual so that an instance's own request context can stand behind them.
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviRequestContext.h"
#include "protocol/orvi/OrviU64JsonKey.h"
#include "protocol/orvi/OrviU64JsonReader.h"
#include "protocol/orvi/OrviU64JsonWriter.h"
#include "protocol/orvi/OrviValue.h"

namespace orvi {
namespace r0master {

constexpr const char* kMissingMandatoryArgumentText = OrviRequestContext::kMissingArgumentMessage;
constexpr const char* kArgumentTypeMismatchText = "Argument type mismatch.";

class OrviServiceRequest {
  public:
    virtual ~OrviServiceRequest() = default;

    // A reader over the argument's value words; false when the argument is absent.
    virtual bool findArg(const OrviU64JsonKey& key, OrviU64JsonReader& value) = 0;
    // A notification carries no request id and gets no response.
    virtual bool isNotification() const = 0;
    // The calling instance: the upper 32 bits of the request id; 0 for a notification.
    virtual uint64_t getCallerInstId() const = 0;
    // The success response; the returned writer takes exactly one value.
    virtual OrviU64JsonWriter& beginResult() = 0;
    virtual void setResultNull() = 0;
    // dataJson: the error data as JSON text, or empty for none.
    virtual void setError(OrviErrorCode code, const std::string& message,
                          const std::string& dataJson) = 0;

    virtual uint64_t getArgU64(const OrviU64JsonKey& key);
    virtual std::string getArgString(const OrviU64JsonKey& key);
    virtual void getArgU64Array(const OrviU64JsonKey& key, std::vector<uint64_t>& out);
    // Optional readers answer whether the argument is present; absent leaves out untouched.
    virtual bool getOptionalArgU64(const OrviU64JsonKey& key, uint64_t& out);
    virtual bool getOptionalArgString(const OrviU64JsonKey& key, std::string& out);
    virtual bool getOptionalArgBool(const OrviU64JsonKey& key, bool& out);
    virtual bool getOptionalArgStringArray(const OrviU64JsonKey& key,
                                           std::vector<std::string>& out);
    virtual bool getOptionalArgObject(const OrviU64JsonKey& key, OrviValueMap& out);

    // The mandatory argument's reader, or E_missing_mandatory_argument.
    OrviU64JsonReader requireArg(const OrviU64JsonKey& key);

    // Runs read(); a type error becomes E_argument_type_mismatch with data naming `name`.
    template <class Fn>
    static void readArgument(const std::string& name, Fn read) {
        try {
            read();
        } catch (OrviErrorTypeMismatch& e) {
            throw OrviErrorTypeMismatch(e.getMessage(), name, E_argument_type_mismatch);
        }
    }
};

// The error answer of a service function: thrown inside the function, answered by the
// dispatch wrapper (runServiceFunction) as code, message and data.
inline OrviErrorExceptionString orviServiceError(OrviErrorCode code, const std::string& message) {
    return OrviErrorExceptionString(code, message, std::string());
}

}  // namespace r0master
}  // namespace orvi
