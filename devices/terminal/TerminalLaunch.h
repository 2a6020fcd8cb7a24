// Starting a host terminal program for a terminal: the command is split into an argument
// vector and started directly, never through a shell, so nothing in it (an instance name
// holding `;` or `$(...)`) is interpreted.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace terminal {

// Splits at blanks (spaces, tabs); a double-quoted part keeps its blanks and loses its quotes
// (`"a b"` is one argument `a b`, `""` an empty one). Everything else arrives as written.
std::vector<std::string> splitCommand(const std::string& command);

// Replaces the first occurrence of `key` across the arguments, inside its argument. True when
// one was found.
bool replaceFirst(std::vector<std::string>& arguments, const std::string& key,
                  const std::string& value);

// Called with the program's wait status (as waitpid gives it) once it has ended, on the thread
// that collected it.
using ProgramEnded = std::function<void(int waitStatus)>;

// Starts the program (looked up in PATH) in a process group of its own, with default signal
// handling, nothing blocked and its standard streams on /dev/null, and reaps it when it ends
// without anyone waiting for it; `ended`, if set, is then told how it ended. False when it
// could not be started (a program not found, not executable), with the reason, an errno
// value, in `error`.
bool runDetached(const std::vector<std::string>& arguments, int* error = nullptr,
                 ProgramEnded ended = {});

}  // namespace terminal
