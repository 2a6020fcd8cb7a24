/*
 * Publishes reads and writes of memory metadata as trace events through a pair of sources, one for
 * each direction. Registration describes the two sources and adds them to a component's trace
 * list; after that the emit functions fire the matching source with address, offset, size and
 * metadata bytes. Both directions share one template for the field layout and one for firing, so
 * the two events differ just in names and texts.
 */
#include "framework/pv/metadata/MetadataTrace.h"

#include <algorithm>

#include "framework/tq/trace/ComponentTrace.h"

namespace pv {
namespace MetaData {

namespace {

constexpr const char* kAddressField = "ADDRESS";
constexpr const char* kSizeField = "ACCESS_SIZE_IN_BYTES";
constexpr const char* kMetadataField = "METADATA";
constexpr const char* kOffsetDescription = "Offset in master's storage";
constexpr const char* kSizeDescription = "Size in Bytes";
constexpr const char* kMetadataDescription = "Metadata content";

template <class Source>
void describeSource(Source& s, const char* addressDescription, const char* offsetField) {
    // A name or description that is already set stays; the default fills in an empty one.
    if (!*s.getName()) s.setName(Source::kDefaultName);
    if (!*s.getDescription()) s.setDescription(Source::kDefaultDescription);
    // The fields are defined in the order in which emit passes its values to fire: address,
    // offset, size, bytes. Change both together.
    s.defineField(kAddressField, addressDescription, tq::kFieldUnsigned, 8);
    s.defineField(offsetField, kOffsetDescription, tq::kFieldUnsigned, 8);
    s.defineField(kSizeField, kSizeDescription, tq::kFieldUnsigned, 8);
    s.defineField(kMetadataField, kMetadataDescription, tq::kFieldUnsigned, 0,
                  kMaxMetadataTraceBytes);
}

template <class Source>
void emit(Source& s, uint64_t address, const uint8_t* metadata, uint64_t offset,
          uint64_t sizeInBytes, uint64_t count) {
    if (!s.isActive()) return;
    // The limit is applied in 64 bits, before the cast: a count of 0x100000001 gives 256, whereas
    // casting first would give 1. sizeInBytes is reported uncut.
    const auto n = static_cast<int32_t>(std::min<uint64_t>(count, kMaxMetadataTraceBytes));
    s.fire(address, offset, sizeInBytes, MetadataBytes{n, metadata});
}

}  // namespace

void read_metadata_trace_t::describe() {
    describeSource(*this, "Address to read", "READ_OFFSET_IN_ADDRESS");
}

void write_metadata_trace_t::describe() {
    describeSource(*this, "Address to write", "WRITE_OFFSET_IN_ADDRESS");
}

MetadataTraceHolder createMetadataTracePair() { return std::make_unique<MetadataTracePair>(); }

void registerMetadataTracePair(MetadataTracePair& pair, tq::ComponentTrace* list) {
    if (!list) return;
    pair.read.ensureDescribed();
    list->addTraceSource(&pair.read);
    pair.write.ensureDescribed();
    list->addTraceSource(&pair.write);
}

void emitReadMetadata(MetadataTracePair& pair, uint64_t address, const uint8_t* metadata,
                      uint64_t offset, uint64_t sizeInBytes, uint64_t count) {
    emit(pair.read, address, metadata, offset, sizeInBytes, count);
}

void emitWriteMetadata(MetadataTracePair& pair, uint64_t address, const uint8_t* metadata,
                       uint64_t offset, uint64_t sizeInBytes, uint64_t count) {
    emit(pair.write, address, metadata, offset, sizeInBytes, count);
}

}  // namespace MetaData
}  // namespace pv
