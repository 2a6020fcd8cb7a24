#pragma once
// A message copied for later delivery on another thread: exactly the words its header states.
// The caller hands over a complete message (the transport has checked its length).
#include <cstdint>
#include <memory>

namespace orvi {
namespace r0master {

class OrviMessageCopy {
  public:
    // A first word that is no message header gives an empty copy.
    explicit OrviMessageCopy(const uint64_t* message);
    const uint64_t* data() const { return words_.get(); }
    uint64_t size() const { return size_; }
    bool empty() const { return !words_; }

  private:
    std::unique_ptr<uint64_t[]> words_;
    uint64_t size_ = 0;
};

}  // namespace r0master
}  // namespace orvi
