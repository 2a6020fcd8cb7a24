// Memory-tag operations carried by a transaction: the requester attaches one to move the tags of
// the granules its bytes cover along with the data, and whoever answers the access applies it
// to the tags it holds.
//
// A responder holding the tags of the access itself (a cache line) offers the operation the
// window of those granules before the data moves (`check`): 0 goes on, 1 or 2 refuse (the
// responder answers ABORT and moves nothing), any other answer moves the data without tags.
// Having moved the data it lets the operation move the tags (`applyToWindow`), whose answer is
// the access's. A responder keeping its tags in a store applies the operation to the access
// after the data moved (`applyToAccess`).
//
// The record carries the operation's address in metadataOp[1] (0: none).
#pragma once

#include <cstdint>
#include <type_traits>

#include "framework/pv/bus/TransactionRecord.h"
#include "framework/pv/metadata/MemoryTags.h"

namespace pv {
namespace MetaData {

// The tag bytes of a run of whole granules: tags[i] is the byte of the granule at first + 16 i.
struct TagWindow {
    uint8_t* tags = nullptr;
    uint64_t first = 1;  // granule aligned
    uint64_t last = 0;   // the last byte of a granule
    bool empty() const { return last < first; }
    uint64_t length() const { return empty() ? 0 : last - first + 1; }
};

// The window of the granules [first, last] touches, its tags at `tags`.
inline TagWindow windowOver(uint8_t* tags, uint64_t first, uint64_t last) {
    if (last < first) return {};
    return {tags, first & ~(kGranuleBytes - 1), last | (kGranuleBytes - 1)};
}

class MetaDataOpInterface {
  public:
    static constexpr uint64_t GET = 1;  // the requester takes the tags
    static constexpr uint64_t SET = 2;  // the requester gives them

    // The answers of `check`.
    static constexpr uint32_t GO_ON = 0;
    static constexpr uint32_t REFUSE = 1;
    static constexpr uint32_t REFUSE_FAULT = 2;

    virtual ~MetaDataOpInterface() = default;
    // Whether the operation concerns this access at all.
    virtual bool appliesTo(const TransactionRecord& access) const = 0;
    virtual uint32_t check(const TagWindow& window) = 0;
    // Moves the window's tags (to the requester for GET, from it for SET) when `response` is
    // OK and answers the access's result; any other response is answered unchanged.
    virtual Tx_Result applyToWindow(const TagWindow& window, Tx_Result response) = 0;
    // At a responder keeping its tags in `store`: moves the tags of the access's bytes
    // (beats x width from `address`) when `response` is OK; answers the access's result.
    virtual Tx_Result applyToAccess(TagStore& store, const TransactionRecord& access,
                                    uint64_t address, Tx_Result response) = 0;

    uint64_t kind = 0;  // GET or SET
};

inline MetaDataOpInterface* metadataOperationOf(const TransactionRecord& t) {
    return reinterpret_cast<MetaDataOpInterface*>(static_cast<uintptr_t>(t.metadataOp[1]));
}
inline void attachMetadataOperation(TransactionRecord& t, MetaDataOpInterface* op) {
    t.metadataOp[0] = 0;
    t.metadataOp[1] = reinterpret_cast<uintptr_t>(op);
}

// Whether an access of this operation moves tags in their once form: reads hand them out
// without the dirty mark, writes store them only when one of them carries it (ReadNoSnoop,
// ReadOnce, WriteNoSnoop, PseudoWriteOnce, Default).
inline bool movesTagsOnce(uint32_t operation) {
    return operation < 32 && ((0x41803u >> operation) & 1);
}

// One tag byte per granule.
struct MetaDataElement_t {
    using type = uint8_t;
};

namespace details {

// The tags an element operation moves: tags[i] is the byte of the granule at base + 16 i
// (base granule aligned). state: 0 pending, 1 moved, 2 the access failed.
struct MetaDataCursor {
    uint8_t* tags = nullptr;
    uint64_t base = 0;
    int32_t state = 0;

    void init(uint8_t* pointer, uint64_t first) {
        tags = pointer;
        base = first & ~(kGranuleBytes - 1);
        state = 0;
    }
    uint8_t* at(uint64_t address) const { return tags + ((address - base) >> 4); }
};

// The bytes an access moves at `address`, widened to whole granules; empty without bytes.
TagWindow accessWindow(const TransactionRecord& access, uint64_t address);

// Tags into the cursor. With Plain 0 the once form is never used.
template <class Element, int Plain>
class GetMetaDataOp_t {
  public:
    static constexpr uint64_t kind = MetaDataOpInterface::GET;
    static constexpr bool plain_only = Plain == 0;
    MetaDataCursor cursor;

    Tx_Result applyWindow(const TagWindow& window, Tx_Result r) {
        if (r != Tx_Result::OK) {
            cursor.state = 2;
            return r;
        }
        copyWindow(window);
        cursor.state = 1;
        return r;
    }
    Tx_Result apply(TagStore& store, const TransactionRecord& access, uint64_t address,
                    Tx_Result r) {
        if (r != Tx_Result::OK) {
            cursor.state = 2;
            return r;
        }
        const TagWindow w = accessWindow(access, address);
        if (!w.empty()) {
            const uint64_t offset = w.first - cursor.base;
            const bool once = !plain_only && movesTagsOnce(access.operation);
            const bool moved = once ? store.readTagsClean(w.first, cursor.tags, offset, w.length())
                                    : store.readTags(w.first, cursor.tags, offset, w.length());
            if (!moved) {
                cursor.state = 2;
                return Tx_Result::ABORT;
            }
        }
        cursor.state = 1;
        return r;
    }

  private:
    void copyWindow(const TagWindow& w) {
        for (uint64_t g = 0, n = w.length() >> 4; g < n; ++g)
            *cursor.at(w.first + (g << 4)) = w.tags[g];
    }
};

// The cursor's tags out.
template <class Element, int Plain>
class SetMetaDataOp_t {
  public:
    static constexpr uint64_t kind = MetaDataOpInterface::SET;
    static constexpr bool plain_only = false;
    MetaDataCursor cursor;

    Tx_Result applyWindow(const TagWindow& window, Tx_Result r) {
        if (r != Tx_Result::OK) {
            cursor.state = 2;
            return r;
        }
        for (uint64_t g = 0, n = window.length() >> 4; g < n; ++g)
            window.tags[g] = *cursor.at(window.first + (g << 4));
        cursor.state = 1;
        return r;
    }
    Tx_Result apply(TagStore& store, const TransactionRecord& access, uint64_t address,
                    Tx_Result r) {
        if (r != Tx_Result::OK) {
            cursor.state = 2;
            return r;
        }
        const TagWindow w = accessWindow(access, address);
        if (!w.empty()) {
            const uint64_t offset = w.first - cursor.base;
            const bool moved = movesTagsOnce(access.operation)
                                   ? store.writeMarkedTags(w.first, cursor.tags, offset, w.length())
                                   : store.writeTags(w.first, cursor.tags, offset, w.length());
            if (!moved) {
                cursor.state = 2;
                return Tx_Result::ABORT;
            }
        }
        cursor.state = 1;
        return r;
    }
};

}  // namespace details

// The operation a transaction carries, over an element operation that lives beside it (`Op`
// is a reference to it). Goes on with every window; the element's cursor tells afterwards
// whether the tags moved.
template <class Op>
class MetaDataMultipleOp_t : public MetaDataOpInterface {
    static_assert(std::is_reference<Op>::value, "over a reference to the element operation");
    using Element = std::remove_reference_t<Op>;

  public:
    explicit MetaDataMultipleOp_t(Op element) : element_(element) { kind = Element::kind; }

    bool appliesTo(const TransactionRecord& access) const override {
        // The plain read stays out of accesses flagged to carry no tags.
        return !(Element::plain_only && (access.accessFlags & 1));
    }
    uint32_t check(const TagWindow&) override { return GO_ON; }
    Tx_Result applyToWindow(const TagWindow& window, Tx_Result response) override {
        if (response != Tx_Result::OK) return response;
        return element_.applyWindow(window, Tx_Result::OK);
    }
    Tx_Result applyToAccess(TagStore& store, const TransactionRecord& access, uint64_t address,
                            Tx_Result response) override {
        if (response != Tx_Result::OK) return response;
        return element_.apply(store, access, address, Tx_Result::OK);
    }

    Element& element() { return element_; }

  private:
    Element& element_;
};

}  // namespace MetaData
}  // namespace pv
