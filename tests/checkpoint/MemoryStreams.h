// Checkpoint streams kept in memory, for tests that save and restore: named files, reads and
// writes in pieces of a chosen size (so that reassembly is exercised), and opens, reads and
// writes that fail for chosen names.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "framework/checkpoint/CheckpointInterface.h"

namespace cptest {

class MemoryStreams : public cp::StreamInterface {
  public:
    std::map<std::string, std::string> files;
    std::set<std::string> failOpen, failRead, failWrite;
    uint32_t readPiece = 0xFFFFFFFFu;   // the most one read hands out
    uint32_t writePiece = 0xFFFFFFFFu;  // the most one write takes
    bool refuseMissing = false;         // opening a file never written for reading fails
    int openHandles = 0;

    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override;
    int32_t open(const char* name, uint32_t mode) override;
    void close(int32_t handle) override;
    int32_t read(int32_t handle, void* buffer, uint32_t size) override;
    int32_t write(int32_t handle, const void* buffer, uint32_t size) override;

  private:
    struct Handle {
        std::string name;
        size_t position;
    };
    std::map<int32_t, Handle> handles_;
    int32_t next_ = 3;
};

}  // namespace cptest
