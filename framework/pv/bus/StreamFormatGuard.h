// Keeps a stream's format flags, width and fill across a printer: saved on construction,
// restored on destruction.
#pragma once

#include <ios>
#include <ostream>

namespace pv {

class StreamFormatGuard {
  public:
    explicit StreamFormatGuard(std::ostream& os)
        : os_(os), flags_(os.flags()), width_(os.width()), fill_(os.fill()) {}
    ~StreamFormatGuard() {
        os_.flags(flags_);
        os_.width(width_);
        os_.fill(fill_);
    }
    StreamFormatGuard(const StreamFormatGuard&) = delete;
    StreamFormatGuard& operator=(const StreamFormatGuard&) = delete;

  private:
    std::ostream& os_;
    std::ios_base::fmtflags flags_;
    std::streamsize width_;
    char fill_;
};

}  // namespace pv
