/*
 * Parses a decimal count, stopping at the first non-digit.
 */
#include "framework/tq/clock/ClockTimer.h"

#include <cctype>

namespace tq {

uint64_t parseTimerCount(const std::string& text, uint64_t maximum) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Tested before multiplying so nothing wraps: with maximum 255 and value 25, digit 5
        // passes but 6 returns 255.
        if (value > (maximum - digit) / 10) return maximum;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace tq
