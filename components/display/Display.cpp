// The window service of the board's displays.
#include <new>

#include "components/display/SDLVisualisation.h"

Visualisation* createVisualisation(const char* cpuName, const char* title) {
    const std::string shown = visualisationWindowTitle(title ? title : "", cpuName ? cpuName : "");
    return new (std::nothrow) SDLVisualisation(shown.c_str());
}
