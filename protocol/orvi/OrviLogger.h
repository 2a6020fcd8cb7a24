#pragma once
// A named logger. All loggers print to standard output under one process-wide mutex, so the
// output of one call is never interleaved with another's.
#include <string>

namespace orvi {
namespace r0master {

class OrviLogger {
  public:
    explicit OrviLogger(const std::string& name);
    const std::string& getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }

    // The format supplies any line end.
    void orviLogError(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void orviLogInfo(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void orviLogWarning(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  private:
    std::string name_;
};

}  // namespace r0master
}  // namespace orvi
