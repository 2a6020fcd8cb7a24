#include "framework/tq/param/ParameterGetters.h"

namespace tq {

std::string getStringParameter(const Params& params, const std::string& name,
                               const std::string& defaultValue) {
    std::string text;
    return params[name].get(text) ? text : defaultValue;
}

int64_t getIntParameter(const Params& params, const std::string& name, int64_t defaultValue,
                        int64_t minimum, int64_t maximum) {
    int64_t value = defaultValue;
    if (!params[name].str().empty()) {
        long long parsed = 0;
        params[name].get(parsed);
        value = parsed;
    }
    if (maximum >= minimum) {
        if (value < minimum) value = minimum;
        if (value > maximum) value = maximum;
    }
    return value;
}

uint32_t getIntParameter(const Params& params, const std::string& name, uint32_t defaultValue) {
    unsigned int value = defaultValue;
    params[name].get(value);
    return value;
}

bool getBoolParameter(const Params& params, const std::string& name, bool defaultValue) {
    bool value = defaultValue;
    params[name].get(value);
    return value;
}

}  // namespace tq
