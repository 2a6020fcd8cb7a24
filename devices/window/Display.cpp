// The window service of the board's displays.
#include <new>

#include "devices/window/SDLVisualisation.h"

Visualisation* createVisualisation(const char* cpuName, const char* title) {
    const std::string shown = visualisationWindowTitle(title ? title : "", cpuName ? cpuName : "");
    return new (std::nothrow) SDLVisualisation(shown.c_str());
}

// The panel makes its window through here (a program that links this library keeps this file:
// its link options ask for createVisualisation).
static const bool kWindowHandedIn = (visualisationHost().makeWindow = &createVisualisation, true);
