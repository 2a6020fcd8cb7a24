#include "framework/cache/component/CacheDebugRegisters.h"

#include "framework/cache/component/CacheBase.h"
#include "framework/cache/component/CacheDebugRows.h"
#include "framework/skiv/SKIVBase.h"

namespace cache {

using namespace cache_line_tag;

namespace {

using Entry = tq::SKIVBase::RegisterEntry;
using Generic = tq::SKIVBinding<tq::SKIVBase::RegGenericFunc>;

const char* kSelectionMethods[] = {"ByIndex", "BySetWay"};
const char* kMonitorStates[] = {"Open", "Exclusive"};
const char* kSecurityStates[] = {"Secure", "Non Secure"};

constexpr uint64_t kIndexBits = (uint64_t(1) << 60) - 1;
constexpr uint64_t kRetValid = uint64_t(1) << 63;
constexpr uint64_t kRetDirty = uint64_t(1) << 59;
constexpr uint32_t kRetSharedShift = 57;
constexpr uint64_t kRetNs = uint64_t(1) << 56;

struct field {
    const char* name;
    uint32_t lsb;
    uint32_t bits;
    const char* description;
    const char** symbols = nullptr;
    uint32_t symbol_count = 0;
};

void add_fields(tq::SKIVBase& skiv, uint32_t parent, std::initializer_list<field> fields) {
    for (const field& f : fields)
        skiv.AddRegister(f.name, parent, f.bits,
                         f.symbols ? ksnapi::SKIV_REGTYPE_SYMBOL : ksnapi::SKIV_REGTYPE_HEX,
                         f.description, f.lsb, false, nullptr, f.symbol_count, f.symbols);
}

}  // namespace

debug_register_groups::debug_register_groups(pv::cache_component& cache, bool global_monitor)
    : view(cache), cache(cache), global_monitor(global_monitor) {
    data.assign(view.get_line_length() / 8, 0);
}

uint32_t debug_register_groups::monitor_count() const {
    return global_monitor ? engine_exclusive_monitor::kSlots : 0;
}

void debug_register_groups::declare(tq::SKIVBase& skiv) {
    auto add = [&](const char* name, const char* group, uint32_t id, uint32_t bits,
                   const char* description, uint32_t attribute, Generic read, Generic write) {
        Entry e;
        e.name = name;
        e.groups = group;
        e.registerId = id;
        e.bitsWide = bits;
        e.description = description;
        e.attribute = attribute;
        e.parentRegisterId = tq::SKIVBase::kNone;
        e.dwarfIndex = tq::SKIVBase::kNone;
        e.readRegisterFunc = read;
        e.writeRegisterFunc = write;
        skiv.AddRegister(e);
    };
    if (view.has_line_storage()) {
        const Generic read = Generic::member<&debug_register_groups::read_info>(this);
        const Generic write = Generic::member<&debug_register_groups::write_info>(this);
        const uint32_t rw = ksnapi::SKIV_REG_READ_WRITE;
        add("CACHE_INFO", "INFO", CACHE_INFO, 64, "Basic attributes of the cache model", rw, read,
            write);
        add_fields(skiv, CACHE_INFO,
                   {{"CACHE_INFO_MAX_INDEX", 0, 60, "The maximum index of the cache model"}});
        add("CACHE_SEL", "INFO", CACHE_SEL, 64, "Cache Selection Register", rw, read, write);
        add_fields(skiv, CACHE_SEL,
                   {{"CACHE_SEL_INDEX", 0, 60, "Internal cache index"},
                    {"CACHE_SEL_METHOD", 60, 4, "Cache selection method", kSelectionMethods, 2}});
        add("CACHE_RET_INDEX", "INFO", CACHE_RET_INDEX, 64, "Returned the index of set and way", rw,
            read, write);
        add_fields(skiv, CACHE_RET_INDEX,
                   {{"CACHE_RET_SET", 0, 32, "The index of set"},
                    {"CACHE_RET_WAY", 32, 32, "The index of way"}});
        add("CACHE_RET_TAG", "INFO", CACHE_RET_TAG, 64, "Returned cache attribute register", rw,
            read, write);
        add_fields(skiv, CACHE_RET_TAG,
                   {{"CACHE_RET_LINE_SIZE", 0, 8, "Cache line size in bytes"},
                    {"CACHE_RET_NS", 56, 1, "Non-secure"},
                    {"CACHE_RET_SHARED", 57, 2, "Shared (NonShared, InnerShared, OuterShared)"},
                    {"CACHE_RET_DIRTY", 59, 1, "Cache line dirty"},
                    {"CACHE_RET_VALID", 63, 1, "Return valid bit"}});
        add("CACHE_RET_PADDR", "INFO", CACHE_RET_PADDR, 64, "Returned cache PADDR", rw, read,
            write);
        for (uint32_t n = 0; n < data.size(); ++n) {
            names.push_back("CACHE_RET_DATA_" + std::to_string(n));
            add(names.back().c_str(), "INFO", CACHE_RET_DATA_0 + n, 64, "Cache line data return",
                rw, read, write);
        }
    }
    const Generic read = Generic::member<&debug_register_groups::read_monitor>(this);
    const Generic write = Generic::member<&debug_register_groups::write_monitor>(this);
    const uint32_t ro = ksnapi::SKIV_REG_READ_ONLY;
    for (uint32_t m = 0; m < monitor_count(); ++m) {
        names.push_back("GLOBAL_MONITOR_" + std::to_string(m));
        const char* group = names.back().c_str();
        const uint32_t id = kMonitorIdBase + kMonitorRegisters * m;
        add("GLOBAL_MONITOR_MASTER_ID", group, id, 64, "Global monitor master id", ro, read, write);
        add("GLOBAL_MONITOR_STATE", group, id + 1, 1, "Global monitor state", ro, read, write);
        add_fields(skiv, id + 1, {{"STATE", 0, 1, "Global monitor state", kMonitorStates, 2}});
        add("GLOBAL_MONITOR_ADDRESS", group, id + 2, 64, "Global monitor address", ro, read, write);
        add("GLOBAL_MONITOR_SECURE_STATE", group, id + 3, 1, "Global monitor Secure state", ro,
            read, write);
        add_fields(skiv, id + 3, {{"NS", 0, 1, "Global monitor secure state", kSecurityStates, 2}});
        add("GLOBAL_MONITOR_EXTENT", group, id + 4, 11, "Global monitor extent in bytes", ro, read,
            write);
    }
}

uint32_t debug_register_groups::read_info(uint32_t id, uint64_t* words, bool) {
    switch (id) {
        case CACHE_INFO: {
            // Live: a size override changes the number of entries.
            const uint32_t entries = view.get_number_of_entries();
            *words = entries ? entries - 1 : 0;
            return kOk;
        }
        case CACHE_SEL:
            *words = cache_sel;
            return kOk;
        case CACHE_RET_INDEX:
            *words = ret_index;
            return kOk;
        case CACHE_RET_TAG:
            *words = ret_tag;
            return kOk;
        case RESERVED:
            *words = reserved;
            return kOk;
        case CACHE_RET_PADDR:
            *words = ret_paddr;
            return kOk;
        default:
            if (id >= CACHE_RET_DATA_0 && id - CACHE_RET_DATA_0 < data.size()) {
                *words = data[id - CACHE_RET_DATA_0];
                return kOk;
            }
            return kUnknownRegister;
    }
}

uint32_t debug_register_groups::write_info(uint32_t id, const uint64_t* words, bool) {
    if (id != CACHE_SEL) return kRefused;
    cache_sel = *words;
    switch (cache_sel >> 60) {
        case kByIndex: {
            const uint64_t index = cache_sel & kIndexBits;
            return select_entry(index > 0xffffffffull ? kNoIndex : uint32_t(index));
        }
        case kBySetWay: {
            const uint64_t set = cache_sel & 0xffffffffull;
            const uint64_t way = (cache_sel & kIndexBits) >> 32;
            return select_entry(view.get_entry_index(uint32_t(set), uint32_t(way)));
        }
        default:
            return kUnknownMethod;
    }
}

uint32_t debug_register_groups::select_entry(uint32_t index) {
    if (index == kNoIndex || index >= view.get_number_of_entries()) {
        ret_tag = 0;
        return kRefused;
    }
    const content_row row = entry_row(view, index);
    reserved = 0;
    data.assign(data.size(), 0);
    ret_index = row.way << 32 | row.set;
    ret_tag = (row.valid ? kRetValid : 0) | (row.dirty ? kRetDirty : 0) |
              (row.shared << kRetSharedShift) | (row.non_secure ? kRetNs : 0) |
              (view.get_line_length() & 0xffu);
    ret_paddr = row.address;
    for (size_t i = 0; i < row.data.size() && i / 8 < data.size(); ++i)
        data[i / 8] |= uint64_t(row.data[i]) << (8 * (i % 8));
    return kOk;
}

uint32_t debug_register_groups::read_monitor(uint32_t id, uint64_t* words, bool) {
    if (id < kMonitorIdBase) return kUnknownRegister;
    const uint32_t m = (id - kMonitorIdBase) / kMonitorRegisters;
    if (m >= monitor_count()) return kUnknownRegister;
    const monitor_row row = monitor_state(cache, m);
    switch ((id - kMonitorIdBase) % kMonitorRegisters) {
        case 0:
            *words = row.master_id;
            break;
        case 1:
            *words = row.exclusive ? 1 : 0;
            break;
        case 2:
            *words = row.address;
            break;
        case 3:
            *words = row.non_secure ? 1 : 0;
            break;
        default:
            *words = row.extent;
            break;
    }
    return kOk;
}

uint32_t debug_register_groups::write_monitor(uint32_t, const uint64_t*, bool) { return kRefused; }

}  // namespace cache
