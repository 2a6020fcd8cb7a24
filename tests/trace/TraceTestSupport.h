// Test doubles around trace sources: a component debug interface that names the component,
// and a consumer that keeps copies of the records it receives.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "framework/tq/trace/ComponentTrace.h"
#include "framework/tq/trace/EventSourceBase.h"

namespace tracetest {

class FakeDebugInterface : public ksnapi::CAInterface,
                           public tq::ComponentTraceParent,
                           public tq::TraceInstanceName {
  public:
    std::string instance = "top";
    std::string targetName = "FakeType";
    std::string targetVersion = "11.8.59";
    bool featuresAvailable = true;
    int featureCalls = 0;

    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override;
    bool traceTargetFeatures(std::string& name, std::string& version) override;
    std::string traceInstanceName() override;
};

struct Records {
    std::vector<std::vector<uint8_t>> records;
    std::vector<const PXT::v1::EventClass*> classes;

    static void callback(void* self, const PXT::v1::EventClass* c, const uint8_t* record);
};

uint64_t readLE(const std::vector<uint8_t>& bytes, size_t offset, size_t n);

}  // namespace tracetest
