/*
 * Counts the allocated lines of each page and keeps the attributes its first line brought. Callers
 * hold the pointer from add_page_reference and give it back once per reference; map nodes do not
 * move, so it stays valid meanwhile. At most one record without references, pending, remains in
 * the map.
 */
#include "framework/cache/store/PageAttributeMap.h"

namespace cache {

page_record* page_attribute_map::add_page_reference(uint64_t tagged_address, uint32_t flags) {
    const uint64_t page = page_of(tagged_address);
    page_record* r = nullptr;
    if (pending && pending->page == page) {
        r = pending;
        pending = nullptr;
    } else {
        auto it = map.find(page);
        if (it == map.end()) {
            if (spare.empty()) {
                it = map.emplace(page, page_record{}).first;
            } else {
                map_type::node_type node = std::move(spare.back());
                spare.pop_back();
                // A key can be changed only while its node is outside the map.
                node.key() = page;
                node.mapped() = page_record{};
                it = map.insert(std::move(node)).position;
            }
        }
        r = &it->second;
        if (r == pending) pending = nullptr;
    }
    r->page = page;
    // A revived pending record also counts from 0, so it takes the new attributes.
    if (++r->references == 1) r->attributes = normalised_attributes(flags);
    return r;
}

void page_attribute_map::drop_pending() {
    if (!pending) return;
    auto node = map.extract(pending->page);
    pending = nullptr;
    if (spare.size() < kSpareNodes) spare.push_back(std::move(node));
}

void page_attribute_map::release_page_reference(page_record* r) {
    if (!r) return;
    if (--r->references != 0) return;
    // Must precede the assignment, or the older empty record would stay in the map untracked.
    drop_pending();
    pending = r;
}

bool page_attribute_map::lookup_page(uint64_t tagged_address, uint32_t& references,
                                     uint32_t& attributes) const {
    const auto it = map.find(page_of(tagged_address));
    if (it == map.end() || it->second.references == 0) return false;
    references = it->second.references;
    attributes = it->second.attributes;
    return true;
}

// Flags 0x4 and 0x8 both normalise to 0xC, so they do not mismatch.
bool page_attribute_map::mismatches(uint64_t tagged_address, uint32_t flags) const {
    const auto it = map.find(page_of(tagged_address));
    return it != map.end() && it->second.references != 0 &&
           it->second.attributes != normalised_attributes(flags);
}

}  // namespace cache
