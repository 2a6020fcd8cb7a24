#pragma once
// The validated instantiation parameter values of one plug-in instantiation request. Problems
// never throw: each becomes an error record in the result and clears its success flag.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "protocol/orvi/OrviInstantiationResult.h"
#include "protocol/orvi/OrviValue.h"

namespace orvi {
namespace r0master {

class OrviPluginFactory;

// One instantiation parameter as the factory describes it. Multi-word numbers are
// little-endian by word (word 0 least significant).
struct OrviParameterDefinition {
    std::string name;
    uint64_t bitWidth = 64;
    std::string type;  // "string", "numeric" (or empty), "numericSigned", "numericFp"
    std::vector<uint64_t> defaultValue;
    std::string defaultString;
    std::vector<uint64_t> min;  // empty: no minimum
    std::vector<uint64_t> max;
};

class OrviInstantiationState {
  public:
    enum NameSource { kNamedByRequest = 2, kDefaultName = 3 };

    OrviInstantiationState(OrviPluginFactory* factory, InstantiationResult& result,
                           const std::vector<OrviParameterDefinition>& definitions,
                           const std::vector<std::pair<std::string, OrviValue>>& givenValues,
                           const std::string& namePrefix, const std::string& instanceName,
                           int nameSource);
    ~OrviInstantiationState();
    OrviInstantiationState(const OrviInstantiationState&) = delete;
    OrviInstantiationState& operator=(const OrviInstantiationState&) = delete;

    // Appends {"error", code, message, parameter} and clears the success flag.
    InstantiationResult& errorForParameter(const std::string& code,
                                           const std::string& parameterName, const char* format,
                                           ...) __attribute__((format(printf, 4, 5)));

    OrviPluginFactory* factory() const { return factory_; }
    InstantiationResult& result() const { return *result_; }
    const std::map<std::string, OrviValue>& values() const { return values_; }
    const std::string& namePrefix() const { return namePrefix_; }
    const std::string& instanceName() const { return instanceName_; }
    int nameSource() const { return nameSource_; }

  private:
    void validate(const OrviParameterDefinition& definition, const OrviValue& value);
    void storeDefault(const OrviParameterDefinition& definition);

    OrviPluginFactory* factory_;
    InstantiationResult* result_;
    std::map<std::string, OrviValue> values_;
    std::string namePrefix_;
    std::string instanceName_;
    int nameSource_;
    std::vector<std::unique_ptr<OrviInstantiationState>> children_;
};

}  // namespace r0master
}  // namespace orvi
