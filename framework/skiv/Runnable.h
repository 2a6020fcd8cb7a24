// A unit of debug work that the engine runs on the simulation thread for a caller on another
// thread. The caller owns it (it lives in the caller's frame) and waits until it has run.
#pragma once

namespace tq {

class Runnable {
  public:
    virtual ~Runnable() = default;
    virtual void run() = 0;
};

}  // namespace tq
