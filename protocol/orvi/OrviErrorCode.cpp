#include "protocol/orvi/OrviErrorCode.h"

#include <cstdio>

namespace orvi {
namespace r0master {

namespace {
const char* const kUnknownErrorCode = "(unknown error code)";

const char* knownName(OrviErrorCode code) {
    switch (code) {
#define QN_ORVI_ERROR_CASE(name, value) \
    case value:                         \
        return #name;
        QN_ORVI_ERROR_CODES(QN_ORVI_ERROR_CASE)
#undef QN_ORVI_ERROR_CASE
    }
    return nullptr;
}
}  // namespace

const char* orviErrorCodeName(OrviErrorCode code) {
    const char* name = knownName(code);
    return name ? name : kUnknownErrorCode;
}

std::string orviErrorCodeText(OrviErrorCode code) {
    if (const char* name = knownName(code)) return name;
    char buf[128];
    if (code >= 0)
        std::snprintf(buf, sizeof buf, "(unknown error code 0x%04llx)",
                      static_cast<unsigned long long>(code));
    else
        std::snprintf(buf, sizeof buf, "(unknown error code -0x%04llx)",
                      static_cast<unsigned long long>(-static_cast<int64_t>(code)));
    return buf;
}

}  // namespace r0master
}  // namespace orvi
