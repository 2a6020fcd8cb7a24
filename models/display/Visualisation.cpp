#include "models/display/Visualisation.h"

VisualisationHost& visualisationHost() {
    static VisualisationHost host;
    return host;
}

std::string visualisationWindowTitle(const std::string& title, const std::string& cpuName) {
    static const std::string kPlaceholder = "%cpu%";
    std::string out = title;
    const size_t at = out.find(kPlaceholder);
    if (at != std::string::npos) out.replace(at, kPlaceholder.size(), cpuName);
    return out;
}
