#include "framework/pv/bridge/DMICache.h"

#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

#include "framework/pv/bridge/BusBridgeStatistics.h"

namespace pv {

DMICacheAddressMap::DMICacheAddressMap(std::string label)
    : label_(std::move(label)), lastRead(readRanges_.end()), lastWrite(writeRanges_.end()) {}

std::string DMICacheAddressMap::labelOf(uint32_t flags) {
    std::ostringstream os;
    os << "0x" << std::hex << flags;
    return os.str();
}

bool DMICacheAddressMap::find(Ranges& ranges, Ranges::iterator& last, uint64_t address,
                              uint64_t end) {
    last = ranges.upper_bound(address);
    if (last == ranges.begin()) return false;
    --last;
    return last->second.first <= address && end <= last->second.last;
}

void DMICacheAddressMap::insertRead(const DMICacheRange& range) {
    readRanges_.emplace(range.first, range);
}

void DMICacheAddressMap::insertWrite(const DMICacheRange& range) {
    writeRanges_.emplace(range.first, range);
}

// Every range that holds an address of [first, lastAddress] goes, wherever it starts: ranges
// overlap, so the one just below the start is not the only candidate.
void DMICacheAddressMap::invalidate(Ranges& ranges, Ranges::iterator& last, DMICacheRange& current,
                                    uint64_t first, uint64_t lastAddress) {
    if (lastAddress == ~uint64_t(0)) {
        ranges.clear();
        last = ranges.end();
        current = DMICacheRange();
        return;
    }
    if (lastAddress < first) return;
    for (auto it = ranges.begin(); it != ranges.end() && it->first <= lastAddress;) {
        if (it->second.last >= first)
            it = ranges.erase(it);
        else
            ++it;
    }
    last = ranges.end();
    current = DMICacheRange();
}

void DMICacheAddressMap::invalidateRead(uint64_t first, uint64_t last) {
    invalidate(readRanges_, lastRead, currentRead, first, last);
}

void DMICacheAddressMap::invalidateWrite(uint64_t first, uint64_t last) {
    invalidate(writeRanges_, lastWrite, currentWrite, first, last);
}

void DMICacheAddressMap::print(std::ostream& os) const {
    auto line = [&](const DMICacheRange& r, const char* side) {
        os << "0x" << std::hex << r.first << ",0x" << r.last << std::dec << ","
           << static_cast<const void*>(r.pointer) << "," << r.latency << side << label_ << '\n';
    };
    for (const auto& e : readRanges_) line(e.second, ",r,");
    for (const auto& e : writeRanges_) line(e.second, ",w,");
    os << std::dec;
}

// ---- the bridge's handle ----

template <class Switch>
DMICache<Switch>::DMICache(tq::SimulationContext* context, const std::string& cacheName,
                           const std::string& containerType, const std::string& ownerLabel,
                           const std::string& dumpFileName)
    : instances_(context), ownerLabel_(ownerLabel), dumpFileName_(dumpFileName) {
    switch_ = getContainer(cacheName);
    // Written by every bridge: the last one constructed decides for all that share the cache.
    switch_->kind = containerType == kFullAttr ? Switch::KIND_FULL_ATTR : Switch::KIND_TZ;
}

template <class Switch>
Switch* DMICache<Switch>::getContainer(const std::string& cacheName) {
    DMICacheInstancesContainer& all = *instances_;
    name_ = cacheName;
    if (name_.empty()) name_ = kUnnamedPrefix + std::to_string(++all.unnamedCount);
    std::unique_ptr<Switch>& slot = all.caches[name_];
    if (!slot) slot = std::make_unique<Switch>();
    return slot.get();
}

template <class Switch>
std::string DMICache<Switch>::dumpFilePath(const std::string& stamp) const {
    if (dumpFileName_.empty() || dumpFileName_ == "null" || dumpFileName_ == "stdout" ||
        dumpFileName_ == "stderr")
        return std::string();
    return dumpFileName_ + "-" + ownerLabel_ + "." + stamp + ".log";
}

template <class Switch>
void DMICache<Switch>::dump() {
    char stamp[64] = "";
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&t, &local) ||
        std::strftime(stamp, sizeof stamp, "%y-%m-%d-%H-%M-%S", &local) == 0)
        stamp[0] = 0;
    if (dumpFileName_ == "stdout") {
        switch_->print(std::cout);
        std::cout.flush();
        return;
    }
    if (dumpFileName_ == "stderr") {
        switch_->print(std::cerr);
        return;
    }
    const std::string path = dumpFilePath(stamp);
    if (path.empty()) return;
    std::ofstream file(path, std::ios::out | std::ios::trunc);
    if (!file.is_open()) return;
    switch_->print(file);
}

template class DMICache<DMICacheSwitch>;

}  // namespace pv
