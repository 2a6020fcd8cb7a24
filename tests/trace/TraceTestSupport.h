// Test doubles around trace sources: a component debug interface that names the component,
// and a consumer that keeps copies of the records it receives.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "framework/tq/ComponentTrace.h"
#include "framework/tq/EventSourceBase.h"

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
                                         ksnapi::if_rev_t*) override {
        return std::strcmp(name, "ksnapi.SKIV2") == 0 ? this : nullptr;
    }
    bool traceTargetFeatures(std::string& name, std::string& version) override {
        ++featureCalls;
        if (!featuresAvailable) return false;
        name = targetName;
        version = targetVersion;
        return true;
    }
    std::string traceInstanceName() override { return instance; }
};

struct Records {
    std::vector<std::vector<uint8_t>> records;
    std::vector<const PXT::v1::EventClass*> classes;

    static void callback(void* self, const PXT::v1::EventClass* c, const uint8_t* record) {
        auto* r = static_cast<Records*>(self);
        r->records.emplace_back(record, record + c->GetRecordSize());
        r->classes.push_back(c);
    }
};

inline uint64_t readLE(const std::vector<uint8_t>& bytes, size_t offset, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint64_t(bytes.at(offset + i)) << (8 * i);
    return v;
}

}  // namespace tracetest
