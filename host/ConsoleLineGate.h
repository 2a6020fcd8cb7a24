// Standard output is shared by devices that write it a character at a time as the simulation
// runs (a UART whose output goes to "-") and by whole lines that other threads print (server
// and report lines). A line printed while a device's line is half written would land inside
// it; the gate holds such a line back until the device's line ends.
//
// The hold is bounded: a device line that has stopped growing (a prompt waiting for input)
// or that keeps growing for too long is not waited for, and a thread never waits for a line
// that it is writing itself. Any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <mutex>

class ConsoleLineGate {
  public:
    // A line still growing is waited for at most this long in all, and not at all once no
    // character has come for the second time.
    static constexpr std::chrono::milliseconds kMaxHold{1000};
    static constexpr std::chrono::milliseconds kStaleLine{250};

    // A device's bytes to `file` (standard output through the gate, any other file as it
    // is), flushed when asked.
    static void deviceWrite(std::FILE* file, const char* bytes, size_t count, bool flush);

    // Held while a line is printed to standard output: waits (bounded) for a device line
    // under way to end, then keeps devices from writing until the line is out.
    class Line {
      public:
        Line();
        ~Line();
        Line(const Line&) = delete;
        Line& operator=(const Line&) = delete;

      private:
        std::unique_lock<std::mutex> lock_;
    };
};
