#include "host/Version.h"

#include <cstring>

const char* const kProductVersionText = "11.8.59";
const char* const kProductBuildDate = "Oct  7 2019";
const char* const kProductFamilyName = "Quillon";

const char* productVersionText() { return kProductVersionText; }

std::string productBanner() {
    const std::string date = kProductBuildDate;
    const std::string year = date.substr(date.size() - 4);
    std::string banner;
    banner += std::string(kProductFamilyName) + " [" + kProductVersionText + " (" + date + ")]\n";
    banner += "Copyright 2000-" + year + " The Quillon Virtual Platform developers.\n";
    banner += "All rights reserved.\n";
    banner += "\n";
    return banner;
}
