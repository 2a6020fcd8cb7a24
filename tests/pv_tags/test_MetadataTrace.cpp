// The metadata trace sources, and a traced tag store reporting its transfers.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/pv/metadata/MemoryTags.h"
#include "framework/pv/metadata/MetadataTrace.h"
#include "framework/tq/trace/ComponentTrace.h"

using namespace pv::MetaData;

namespace metadata_trace_test {

// Keeps a copy of every record of one source.
struct Recorder {
    // The mask selects every field of the source: four fields give (1 << 4) - 1 = 0xF. The
    // object's own address is registered as the callback context, so a Recorder has to stay where
    // it was built.
    explicit Recorder(tq::EventSourceBase& s) : source(&s) {
        cls = s.MakeEventClass((1u << s.GetFieldCount()) - 1);
        cls->AddCallback(&Recorder::callback, this);
    }
    // Removal names the same function and object as the registration, so no record is delivered to
    // a destroyed Recorder.
    ~Recorder() { cls->RemoveCallback(&Recorder::callback, this); }
    static void callback(void* self, const PXT::v1::EventClass* c, const uint8_t* record) {
        // The record is copied whole, so the checks can read it after the emitting call has
        // returned.
        static_cast<Recorder*>(self)->records.emplace_back(record, record + c->GetRecordSize());
    }
    const uint8_t* at(size_t event, int32_t field) const {
        return records.at(event).data() + cls->GetFieldOffset(field);
    }
    uint64_t value(size_t event, int32_t field) const {
        uint64_t v = 0;
        // Copied bytewise because a field needn't be aligned within the record. It reads 8 bytes,
        // so it suits the address, offset and size but not the metadata.
        std::memcpy(&v, at(event, field), 8);
        return v;
    }
    std::vector<uint8_t> bytes(size_t event, int32_t field) const {
        const uint8_t* p = at(event, field);
        // The length is two bytes, low byte first, directly before the data: for four tags p[-2]
        // is 4 and p[-1] is 0.
        const uint16_t n = uint16_t(p[-2] | p[-1] << 8);  // the length precedes the bytes
        return std::vector<uint8_t>(p, p + n);
    }

    tq::EventSourceBase* source;
    PXT::v1::EventClass* cls = nullptr;
    std::vector<std::vector<uint8_t>> records;
};

// Positions of the fields in a record, the same for the read and the write source.
enum Field : int32_t { ADDRESS = 0, OFFSET = 1, SIZE = 2, METADATA = 3 };

struct TracedBench {
    TracedBench() {
        // Both sources are described before a Recorder asks them for their field count and builds
        // its mask.
        pair->read.ensureDescribed();
        pair->write.ensureDescribed();
        store.trace = pair.get();
        // 0x1000 bytes hold 256 tags, so each byte value appears once and a tag is its granule's
        // index.
        for (uint64_t i = 0; i < store.tagBytes(); ++i) store.tags[i] = uint8_t(i);
    }
    // Declared before the store that points to it, so it is destroyed after the store.
    MetadataTraceHolder pair = createMetadataTracePair();
    OwnedTagStore store{0x1000, 0x10000, 0};
};

TEST(MetadataTrace, SourcesCarryTheirNamesFieldsAndDescriptions) {
    MetadataTraceHolder pair = createMetadataTracePair();
    tq::ComponentTrace list;
    registerMetadataTracePair(*pair, &list);
    registerMetadataTracePair(*pair, nullptr);  // nothing
    // Still two: the call with a null list added nothing.
    ASSERT_EQ(list.GetTraceSourceCount(), 2u);
    EXPECT_NE(list.FindTraceSource("READ_METADATA"), nullptr);
    EXPECT_NE(list.FindTraceSource("WRITE_METADATA"), nullptr);

    struct Expected {
        tq::EventSourceBase* source;
        const char* name;
        const char* description;
        const char* fields[4];
        const char* addressDescription;
    };
    const Expected expected[] = {
        {&pair->read,
         "READ_METADATA",
         "Read metadata from end-point storage",
         {"ADDRESS", "READ_OFFSET_IN_ADDRESS", "ACCESS_SIZE_IN_BYTES", "METADATA"},
         "Address to read"},
        {&pair->write,
         "WRITE_METADATA",
         "Write metadata to end-point storage",
         {"ADDRESS", "WRITE_OFFSET_IN_ADDRESS", "ACCESS_SIZE_IN_BYTES", "METADATA"},
         "Address to write"},
    };
    // The two sources differ in their names and descriptions, in the name of the offset field and
    // in the description of the address.
    for (const Expected& e : expected) {
        EXPECT_STREQ(e.source->getName(), e.name);
        EXPECT_STREQ(e.source->getDescription(), e.description);
        ASSERT_EQ(e.source->GetFieldCount(), 4u);
        const char* descriptions[] = {e.addressDescription, "Offset in master's storage",
                                      "Size in Bytes", "Metadata content"};
        for (int32_t i = 0; i < 4; ++i) {
            EXPECT_STREQ(e.source->GetFieldAt(i)->GetName(), e.fields[i]);
            EXPECT_STREQ(e.source->GetFieldAt(i)->GetDescription(), descriptions[i]);
        }
        // The limit that MetadataIsCutTo256Bytes runs into.
        EXPECT_EQ(e.source->GetFieldAt(METADATA)->GetMaxSize(), 256u);
    }
}

TEST(MetadataTrace, NamesGivenBeforehandAreKept) {
    MetadataTraceHolder pair = createMetadataTracePair();
    pair->read.setName("TAG_READS");
    pair->read.setDescription("Mine");
    // Describing fills in only what is still unset, so a caller can rename a source as long as it
    // does so first.
    pair->read.ensureDescribed();
    EXPECT_STREQ(pair->read.getName(), "TAG_READS");
    EXPECT_STREQ(pair->read.getDescription(), "Mine");
}

TEST(MetadataTrace, TracedStoreReportsEachTransferWhileItsSourceIsActive) {
    TracedBench b;
    uint8_t buffer[8] = {};
    ASSERT_TRUE(b.store.readTags(0x10040, buffer, 0, 64));  // nobody listening: nothing recorded
    {
        // The Recorders live in this block only; its end detaches them, ahead of the last write.
        Recorder reads(b.pair->read), writes(b.pair->write);
        ASSERT_TRUE(b.store.readTags(0x10040, buffer, 0, 64));
        ASSERT_EQ(reads.records.size(), 1u);
        EXPECT_EQ(reads.value(0, ADDRESS), 0x10040u);
        EXPECT_EQ(reads.value(0, OFFSET), 0u);
        EXPECT_EQ(reads.value(0, SIZE), 64u);
        // 0x10040 is 0x40 bytes past the base, which is granule 4, and 64 bytes cover four
        // granules.
        EXPECT_EQ(reads.bytes(0, METADATA), (std::vector<uint8_t>{4, 5, 6, 7}));

        const uint8_t in[3] = {0xFF, 0x0A, 0x0C};  // the offset skips the first
        // Offset 16 starts at in[1], and 20 bytes round up to two tags. Granules 16 and 17 held
        // 0x10 and 0x11 and become 0x10 | 0x0A and 0x10 | 0x0C.
        ASSERT_TRUE(b.store.writeTagValues(0x10100, in, 16, 20));
        ASSERT_EQ(writes.records.size(), 1u);
        EXPECT_EQ(writes.value(0, ADDRESS), 0x10100u);
        EXPECT_EQ(writes.value(0, OFFSET), 16u);
        EXPECT_EQ(writes.value(0, SIZE), 20u);
        // The stored bytes after the update.
        EXPECT_EQ(writes.bytes(0, METADATA), (std::vector<uint8_t>{0x1A, 0x1C}));

        const uint8_t clean[1] = {0x03};
        // The call succeeds, but a write that stores nothing isn't reported, so the number of
        // write records stays at one.
        ASSERT_TRUE(b.store.writeMarkedTags(0x10000, clean, 0, 16));  // nothing stored
        ASSERT_TRUE(b.store.readTagsClean(0x10000, buffer, 0, 1));
        ASSERT_TRUE(b.store.readTagValues(0x10000, buffer, 0, 1));
        EXPECT_FALSE(b.store.readTags(0x20000, buffer, 0, 1));  // refused: not reported
        EXPECT_EQ(writes.records.size(), 1u);
        // The first read, the clean read and the value read each left one record; the refused one
        // left none.
        EXPECT_EQ(reads.records.size(), 3u);
    }
    // The store still points to the trace pair here, and the transfer succeeds without a listener.
    ASSERT_TRUE(b.store.writeTags(0x10000, buffer, 0, 16));  // the consumers went away
}

TEST(MetadataTrace, MetadataIsCutTo256Bytes) {
    TracedBench b;
    Recorder reads(b.pair->read);
    std::vector<uint8_t> buffer(256, 0);
    // 0x1000 / 16 = 256 tags is exactly the limit, so nothing is lost yet.
    ASSERT_TRUE(b.store.readTags(0x10000, buffer.data(), 0, 0x1000));  // 256 tags: all of them
    std::vector<uint8_t> meta(300);
    for (size_t i = 0; i < meta.size(); ++i) meta[i] = uint8_t(i);
    // Called directly, because the store has no more than 256 tags to offer. Of the 300 bytes the
    // last 44 are dropped, while the size field still reports the full 4800 bytes.
    emitReadMetadata(*b.pair, 0x10000, meta.data(), 0, 300 * 16, meta.size());
    ASSERT_EQ(reads.records.size(), 2u);
    EXPECT_EQ(reads.bytes(0, METADATA).size(), 256u);
    EXPECT_EQ(reads.bytes(1, METADATA), std::vector<uint8_t>(meta.begin(), meta.begin() + 256));
    EXPECT_EQ(reads.value(1, SIZE), 300u * 16);
}

TEST(MetadataTrace, AnInactiveSourceReadsNothingFromItsArguments) {
    MetadataTraceHolder pair = createMetadataTracePair();
    pair->read.ensureDescribed();
    pair->write.ensureDescribed();
    // A page no read may touch: gathering the bytes would fault.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap signals failure with MAP_FAILED, which isn't a null pointer.
    ASSERT_NE(page, MAP_FAILED);
    const uint8_t* untouchable = static_cast<const uint8_t*>(page);
    // A read of the page would end the whole test program with a fault, so getting past both calls
    // is the check.
    emitReadMetadata(*pair, 0, untouchable, 0, 64, 4);
    emitWriteMetadata(*pair, 0, untouchable, 0, 64, 4);
    munmap(page, 4096);
    // Once a consumer listens, the same call gathers the bytes and reports them.
    Recorder reads(pair->read);
    const uint8_t meta[4] = {1, 2, 3, 4};
    emitReadMetadata(*pair, 0, meta, 0, 64, 4);
    ASSERT_EQ(reads.records.size(), 1u);
    EXPECT_EQ(reads.bytes(0, METADATA), std::vector<uint8_t>(meta, meta + 4));
}

}  // namespace metadata_trace_test
