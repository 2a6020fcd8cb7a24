// An observer of the warnings and errors that components report, whatever route the report
// then takes (a control port, the engine's report handler, standard output). The test programs
// install one that fails a test on a report it did not declare as expected; the program itself
// installs none.
//
// Any thread: a report may come from a host thread as well as from the simulation's.
#pragma once

#include <string>

namespace qnreports {

// The levels of a report, as the components number them.
enum Level : int { Fatal = -2, Error = -1, Warning = 0, Info = 1, Debug = 2 };

using Observer = void (*)(int level, const std::string& text);

// Installs the observer (nullptr: none); returns the one before.
Observer setObserver(Observer observer);
// Hands a report to the observer, when one is installed. Levels above Warning are not observed.
void observe(int level, const std::string& text);

}  // namespace qnreports
