// The trace sources of memory metadata: an end-point that stores memory tags may publish each
// read and write of them. The pair is made by a component that opts in; it registers the pair
// with its trace list and hands the pair to its tag stores, which then report every transfer
// while the matching source is active.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/tq/trace/EventSource.h"
#include "framework/tq/trace/TraceSourceT.h"

namespace tq {
class ComponentTrace;
}

namespace pv {
namespace MetaData {

constexpr uint32_t kMaxMetadataTraceBytes = 256;
using MetadataBytes = tq::size_and_pointer<kMaxMetadataTraceBytes>;

// ADDRESS, READ_OFFSET_IN_ADDRESS, ACCESS_SIZE_IN_BYTES, METADATA.
struct read_metadata_trace_t : trace_source_t<void(uint64_t, uint64_t, uint64_t, MetadataBytes)> {
    static constexpr const char* kDefaultName = "READ_METADATA";
    static constexpr const char* kDefaultDescription = "Read metadata from end-point storage";
    void describe() override;
};

// ADDRESS, WRITE_OFFSET_IN_ADDRESS, ACCESS_SIZE_IN_BYTES, METADATA.
struct write_metadata_trace_t : trace_source_t<void(uint64_t, uint64_t, uint64_t, MetadataBytes)> {
    static constexpr const char* kDefaultName = "WRITE_METADATA";
    static constexpr const char* kDefaultDescription = "Write metadata to end-point storage";
    void describe() override;
};

// The read source, then the write source; destroyed in the reverse order.
struct MetadataTracePair {
    read_metadata_trace_t read;
    write_metadata_trace_t write;
};

using MetadataTraceHolder = std::unique_ptr<MetadataTracePair>;

MetadataTraceHolder createMetadataTracePair();

// Describes each source and adds it to `list`, read first; a null list does nothing.
void registerMetadataTracePair(MetadataTracePair& pair, tq::ComponentTrace* list);

// Each fires its source only while it is active; `count` metadata bytes from `metadata`, cut to
// the first 256.
void emitReadMetadata(MetadataTracePair& pair, uint64_t address, const uint8_t* metadata,
                      uint64_t offset, uint64_t sizeInBytes, uint64_t count);
void emitWriteMetadata(MetadataTracePair& pair, uint64_t address, const uint8_t* metadata,
                       uint64_t offset, uint64_t sizeInBytes, uint64_t count);

}  // namespace MetaData
}  // namespace pv
