/*
 * Parses the environment text into a 32-bit level, and keeps the first result in a function-local
 * static.
 */
#include "framework/cache/print/CacheVerbosity.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/EnvironmentVariables.h"

namespace cache {

int32_t read_pv_cache_verbosity() {
    std::string text;
    if (!QNEnvironmentVariables::try_get_env(kVerbosityVariable, text)) return 0;
    // A number beyond 32 bits keeps its sign rather than wrapping.
    const long value = std::strtol(text.c_str(), nullptr, 0);
    // Where long is 32 bits neither test can hold: strtol has already saturated.
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int32_t(value);
}

int32_t pv_cache_verbosity() {
    static const int32_t level = read_pv_cache_verbosity();
    return level;
}

}  // namespace cache
