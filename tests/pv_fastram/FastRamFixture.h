// A working directory of its own holding FastRAM.cfg, and TARVEX_FASTRAM set for the test.
#pragma once

#include <memory>
#include <string>

#include "framework/pv/slave/FastRAM.h"

namespace fastram_fixture {

class ConfigDir {
  public:
    ConfigDir();
    ~ConfigDir();  // back to the previous directory, the files removed
    ConfigDir(const ConfigDir&) = delete;
    ConfigDir& operator=(const ConfigDir&) = delete;

    void write(const std::string& text);  // FastRAM.cfg, bytes as given
    void remove();                        // no FastRAM.cfg

  private:
    std::string previous_;
    std::string dir_;
};

// TARVEX_FASTRAM for the scope; null leaves it unset.
class FastRamVariable {
  public:
    explicit FastRamVariable(const char* value);
    ~FastRamVariable();

  private:
    bool had_ = false;
    std::string old_;
};

// What constructing the singleton printed.
struct Loaded {
    std::unique_ptr<FastRAM::BusMaster> fastRam;
    std::string out, err;
};
Loaded load(ConfigDir& dir, const std::string& config);

}  // namespace fastram_fixture
