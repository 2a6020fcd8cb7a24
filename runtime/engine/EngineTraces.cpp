#include "runtime/engine/EngineTraces.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace vov {

void engineTrace(const char* messageType, const char* source, int line, const char* format, ...) {
    vov_report_handler_if* handler = vov_get_report_handler();
    if (handler->get_verbosity_level() < kEngineTraceVerbosity) return;
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else if (n > 0) {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(&text[0], text.size(), format, again);
        text.resize(static_cast<size_t>(n));
    }
    va_end(again);
    handler->info_verbose(kEngineTraceVerbosity, messageType, source, line, "%s", text.c_str());
}

}  // namespace vov
