/*
 * Maps keyboard scan codes to the display's key codes. The pair list is the source, and keyTable
 * spreads it once into an array indexed by scan code, so that translating a key event is a single
 * lookup.
 */
#include "devices/window/KeyTable.h"

#include "devices/window/SDLVisualisation.h"

// Keys run from 1 to 106 without a gap, which leaves 0 free to mean no key. Each scan code must be
// below 512, the size of the array it indexes, and appear once, since a later pair would overwrite
// an earlier one.
const VisKeyPair kVisKeyPairs[] = {
    {1, 41},                                                                     // Escape
    {2, 58},    {3, 59},   {4, 60},   {5, 61},   {6, 62},   {7, 63},   {8, 64},  // F1 .. F7
    {9, 65},    {10, 66},  {11, 67},  {12, 68},  {13, 69},                       // F8 .. F12
    {14, 154},                                                                   // SysReq
    {15, 71},   {16, 72},              // Scroll Lock, Pause
    {17, 104},  {18, 105}, {19, 106},  // F13 .. F15
    {20, 53},                          // grave accent
    {21, 30},   {22, 31},  {23, 32},  {24, 33},  {25, 34},  {26, 35},  {27, 36},
    {28, 37},   {29, 38},  {30, 39},             // digits 1 .. 9, 0
    {31, 45},   {32, 46},  {33, 42},  {34, 43},  // - = Backspace Tab
    {35, 20},   {36, 26},  {37, 8},   {38, 21},  {39, 23},  {40, 28},  {41, 24},
    {42, 12},   {43, 18},  {44, 19},  // Q .. P
    {45, 47},   {46, 48},  {47, 49},  // [ ] backslash
    {48, 224},                        // left Ctrl
    {49, 4},    {50, 22},  {51, 7},   {52, 9},   {53, 10},  {54, 11},  {55, 13},
    {56, 14},   {57, 15},                         // A .. L
    {58, 51},   {59, 52},  {60, 40},  {61, 225},  // ; ' Return, left Shift
    {62, 29},   {63, 27},  {64, 6},   {65, 25},  {66, 5},   {67, 17},  {68, 16},  // Z .. M
    {69, 54},   {70, 55},  {71, 56},                                              // , . /
    {72, 229},  {73, 57},  {74, 226}, {75, 44},  {76, 230}, {77, 228}, {78, 73},
    {79, 74},   {80, 75},  {81, 76},  {82, 77},  {83, 78},  // Insert .. Page Down
    {84, 82},   {85, 80},  {86, 81},  {87, 79},             // Up Left Down Right
    {88, 83},   {89, 84},  {90, 85},  {91, 50},             // Num Lock, keypad / *, non-US #
    {92, 95},   {93, 96},  {94, 97},  {95, 86},             // keypad 7 8 9 -
    {96, 92},   {97, 93},  {98, 94},  {99, 87},             // keypad 4 5 6 +
    {100, 89},  {101, 90}, {102, 91}, {103, 88},            // keypad 1 2 3 Enter
    {104, 98},  {105, 99},                                  // keypad 0 .
    {106, 118},                                             // Menu
};
// Counted here because the header declares the array without a size, so sizeof works only after
// the definition.
const int kVisKeyPairCount = sizeof kVisKeyPairs / sizeof kVisKeyPairs[0];

// Built on the first call, which the window's constructor makes, and shared by all windows. The
// pair {1, 41} sets keys[41] to 1. Callers check the range themselves, as translate does before it
// indexes.
const int32_t* SDLVisualisation::keyTable() {
    static const struct Table {
        int32_t keys[512] = {};
        Table() {
            for (int i = 0; i < kVisKeyPairCount; ++i)
                keys[kVisKeyPairs[i].scanCode] = kVisKeyPairs[i].key;
        }
    } table;
    return table.keys;
}
