#include "framework/skiv/SKIVParameter.h"

#include <cstdlib>

namespace tq {

SKIVParameter::SKIVParameter(const char* name, uint32_t dataType, const char* description,
                             uint32_t isRunTime, int64_t minValue, int64_t maxValue,
                             int64_t defaultValue, const char* defaultString,
                             const char* environmentVariable)
    : info_(0, name, dataType, description, isRunTime, minValue, maxValue, defaultValue,
            defaultString),
      environmentVariable_(environmentVariable) {}

bool SKIVParameter::isEnabled() const {
    return !environmentVariable_ || std::getenv(environmentVariable_) != nullptr;
}

ROT13SKIVParameter::ROT13SKIVParameter(const char* name, uint32_t dataType, const char* description,
                                       uint32_t isRunTime, int64_t minValue, int64_t maxValue,
                                       int64_t defaultValue, const char* defaultString,
                                       const char* environmentVariable)
    : BasicSKIVParameter(name, dataType, description, isRunTime, minValue, maxValue, defaultValue,
                         defaultString, environmentVariable) {
    rot13(info_.name, sizeof info_.name);
    rot13(info_.description, sizeof info_.description);
}

void ROT13SKIVParameter::rot13(char* text, size_t size) {
    for (size_t i = 0; i < size && text[i] != '\0'; ++i) {
        char& c = text[i];
        if ((c >= 'a' && c <= 'm') || (c >= 'A' && c <= 'M'))
            c = static_cast<char>(c + 13);
        else if ((c >= 'n' && c <= 'z') || (c >= 'N' && c <= 'Z'))
            c = static_cast<char>(c - 13);
    }
}

}  // namespace tq
