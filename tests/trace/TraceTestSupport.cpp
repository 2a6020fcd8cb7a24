/*
 * Supplies the trace tests with a fake component that answers for its name and target, a consumer
 * that copies records, and a reader for their numbers.
 */
#include "tests/trace/TraceTestSupport.h"

namespace tracetest {

ksnapi::CAInterface* FakeDebugInterface::ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t,
                                                         ksnapi::if_rev_t*) {
    return std::strcmp(name, "ksnapi.SKIV2") == 0 ? this : nullptr;
}

bool FakeDebugInterface::traceTargetFeatures(std::string& name, std::string& version) {
    // Counted before the check, so failed requests show up too.
    ++featureCalls;
    if (!featuresAvailable) return false;
    name = targetName;
    version = targetVersion;
    return true;
}

std::string FakeDebugInterface::traceInstanceName() { return instance; }

void Records::callback(void* self, const PXT::v1::EventClass* c, const uint8_t* record) {
    auto* r = static_cast<Records*>(self);
    // The class knows the record's length.
    r->records.emplace_back(record, record + c->GetRecordSize());
    r->classes.push_back(c);
}

uint64_t readLE(const std::vector<uint8_t>& bytes, size_t offset, size_t n) {
    uint64_t v = 0;
    // Lowest byte first: bytes 8, 1 give 8 + 256 = 264.
    for (size_t i = 0; i < n; ++i) v |= uint64_t(bytes.at(offset + i)) << (8 * i);
    return v;
}

}  // namespace tracetest
