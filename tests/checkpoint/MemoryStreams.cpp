/*
 * Keeps stream contents in a map from name to bytes that outlives the handles, so a test can
 * write, close and reopen a name. A handle holds only a name and a read position, and read or
 * write on a closed handle throws std::out_of_range from at().
 */
#include "tests/checkpoint/MemoryStreams.h"

#include <algorithm>
#include <cstring>

namespace cptest {

ksnapi::CAInterface* MemoryStreams::ObtainInterface(ksnapi::if_name_t, ksnapi::if_rev_t,
                                                    ksnapi::if_rev_t*) {
    return nullptr;
}

int32_t MemoryStreams::open(const char* name, uint32_t mode) {
    if (failOpen.count(name)) return -1;
    if (mode == Read && refuseMissing && !files.count(name)) return -1;
    if (mode == Write) files[name].clear();
    handles_[next_] = {name, 0};
    ++openHandles;
    return next_++;
}

void MemoryStreams::close(int32_t handle) {
    // erase returns 0 for an unknown or already closed handle, so closing twice does not lower the
    // count twice.
    if (handles_.erase(handle)) --openHandles;
}

int32_t MemoryStreams::read(int32_t handle, void* buffer, uint32_t size) {
    Handle& h = handles_.at(handle);
    if (failRead.count(h.name)) return -1;
    const std::string& data = files[h.name];
    const size_t n = std::min<size_t>({size, readPiece, data.size() - h.position});
    std::memcpy(buffer, data.data() + h.position, n);
    h.position += n;
    return static_cast<int32_t>(n);
}

int32_t MemoryStreams::write(int32_t handle, const void* buffer, uint32_t size) {
    const Handle& h = handles_.at(handle);
    if (failWrite.count(h.name)) return -1;
    const uint32_t n = std::min(size, writePiece);
    files[h.name].append(static_cast<const char*>(buffer), n);
    return static_cast<int32_t>(n);
}

}  // namespace cptest
