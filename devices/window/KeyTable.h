// The key codes of the display's key events, by keyboard scan code (the USB keyboard usage
// numbers SDL reports).
#pragma once

#include <cstdint>

struct VisKeyPair {
    int32_t key;
    int32_t scanCode;
};

// Every key the display knows; all other scan codes below 512 give key 0.
extern const VisKeyPair kVisKeyPairs[];
extern const int kVisKeyPairCount;
