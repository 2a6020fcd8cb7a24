// Waiting in tests that cross threads: polling a condition in host time, and a SystemC process
// that keeps simulated time moving so that other threads can watch it advance.
#pragma once

#include <sysc/kernel/sc_dynamic_processes.h>  // sc_spawn, whatever included <systemc> first

#include <atomic>
#include <chrono>
#include <cstdint>
#include <systemc>
#include <thread>

namespace qntest {

// Polls until the condition holds; false once the time-out has passed.
template <class F>
bool eventually(F condition, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                std::chrono::microseconds poll = std::chrono::microseconds(200)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

// Keeps simulated time moving (slowly in host time) and publishes it to other threads.
struct Ticker {
    Ticker() {
        sc_core::sc_spawn([this] {
            for (;;) {
                sc_core::wait(1, sc_core::SC_NS);
                now = sc_core::sc_time_stamp().value();
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    }
    std::atomic<uint64_t> now{0};
};

}  // namespace qntest
