// A virtual X server for window tests: started by the test on a free display number with its
// screen in a file, ended by its pid. Tools (xwininfo, xdotool) run against it. It keeps its
// state when its last client leaves: a program still connecting then is not turned away.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace display_test {

// The full path of a program on PATH, or "".
std::string findProgram(const char* name);

class XServer {
  public:
    XServer();  // sets DISPLAY for the process while it lives
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool ok() const { return pid_ > 0; }
    const std::string& why() const { return why_; }          // why it could not start
    const std::string& display() const { return display_; }  // ":N"

    // Runs a tool of PATH; its exit status, and its standard output in `out`.
    int run(const char* tool, const std::vector<std::string>& args, std::string* out = nullptr);
    // The window of that title and its top-left corner on the screen; waits up to `ms`.
    bool findWindow(const std::string& title, std::string& id, int& x, int& y, int ms = 10000);

    // A copy of the screen; pixels as 0xRRGGBB.
    struct Screen {
        int width = 0, height = 0;
        std::vector<uint32_t> rgb;
        uint32_t at(int x, int y) const { return rgb[size_t(y) * width + x]; }
    };
    bool readScreen(Screen& out);

  private:
    pid_t pid_ = -1;
    std::string dir_, display_, why_, oldDisplay_;
    bool hadDisplay_ = false;
};

}  // namespace display_test
