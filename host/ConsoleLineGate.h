// Standard output is shared by devices that write it a character at a time as the simulation
// runs (a UART whose output goes to "-") and by whole lines that other threads print (server
// and report lines). A line printed while a device's line is half written would land inside
// it; the gate holds such a line back and prints it right after the device's line ends.
//
// Nobody waits: a line held back is kept, in order, and printed when the device's line ends.
// However slowly the simulation writes the line, the lines wait for its end while bytes of it
// keep coming; they go sooner only once the device has written nothing for kMaxHold (a prompt
// that waits for input never ends its line, nor does a paused simulation), once the unfinished
// line has grown by kMaxLineBytes (a progress line that never ends), or at exit. The thread
// that writes the device's line is not held back (its lines keep their place). Any thread.
//
// A standard output that can no longer be written (a pipe whose reader has gone: `| head`) is
// said once on standard error, and what would go there afterwards through the gate is dropped:
// the run goes on.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

class ConsoleLineGate {
  public:
    // How long the device may leave its unfinished line without a byte before held lines go.
    static constexpr std::chrono::milliseconds kMaxHold{2000};
    // How far an unfinished line grows before held lines go all the same.
    static constexpr size_t kMaxLineBytes = 4096;
    static constexpr const char* kStandardOutputLost =
        "warning: standard output could not be written (%s): what goes there from now on is "
        "dropped; the run goes on\n";

    // A device's bytes to `file` (standard output through the gate, any other file as it
    // is), flushed when asked. 0 when the file took them, else the error that failed the write
    // (a buffered file tells of one when its buffer goes out); the standard output's error is
    // also the answer to every later write there.
    static int deviceWrite(std::FILE* file, const char* bytes, size_t count, bool flush);
    // Whole lines (their line ends included) for standard output: printed and flushed now, or
    // held back while a device's line is under way there.
    static void printLines(const std::string& text);
};
