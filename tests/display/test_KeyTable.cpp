// The key codes of the display, checked against SDL's own names of the scan codes.
#include <gtest/gtest.h>

#include <set>

#include "devices/window/KeyTable.h"
#include "devices/window/SDLVisualisation.h"
#include "tests/display/SdlForTests.h"

// Checks the window's scan code table in both directions. The first pass goes from 106 SDL key
// names to their scan codes and demands that the table holds the codes 1 to 106 in the order of
// the list. The second pass walks the table itself and demands that nothing beyond those keys is
// filled in. Together they make the mapping one to one, so neither a moved key nor a surplus entry
// goes unnoticed. SDL serves only for the lookup by name, and no window is created.
TEST(KeyTable, EveryKeyCodeBelongsToItsNamedKey) {
    display_test::SdlForTests sdl;
    ASSERT_TRUE(sdl.ok());
    // Key code i + 1 is the key of names[i], as SDL names its scan code.
    const char* const names[106] = {"Escape",
                                    "F1",
                                    "F2",
                                    "F3",
                                    "F4",
                                    "F5",
                                    "F6",
                                    "F7",
                                    "F8",
                                    "F9",
                                    "F10",
                                    "F11",
                                    "F12",
                                    "SysReq",
                                    "ScrollLock",
                                    "Pause",
                                    "F13",
                                    "F14",
                                    "F15",
                                    "`",
                                    "1",
                                    "2",
                                    "3",
                                    "4",
                                    "5",
                                    "6",
                                    "7",
                                    "8",
                                    "9",
                                    "0",
                                    "-",
                                    "=",
                                    "Backspace",
                                    "Tab",
                                    "Q",
                                    "W",
                                    "E",
                                    "R",
                                    "T",
                                    "Y",
                                    "U",
                                    "I",
                                    "O",
                                    "P",
                                    "[",
                                    "]",
                                    "\\",
                                    "Left Ctrl",
                                    "A",
                                    "S",
                                    "D",
                                    "F",
                                    "G",
                                    "H",
                                    "J",
                                    "K",
                                    "L",
                                    ";",
                                    "'",
                                    "Return",
                                    "Left Shift",
                                    "Z",
                                    "X",
                                    "C",
                                    "V",
                                    "B",
                                    "N",
                                    "M",
                                    ",",
                                    ".",
                                    "/",
                                    "Right Shift",
                                    "CapsLock",
                                    "Left Alt",
                                    "Space",
                                    "Right Alt",
                                    "Right Ctrl",
                                    "Insert",
                                    "Home",
                                    "PageUp",
                                    "Delete",
                                    "End",
                                    "PageDown",
                                    "Up",
                                    "Left",
                                    "Down",
                                    "Right",
                                    "Numlock",
                                    "Keypad /",
                                    "Keypad *",
                                    "#",
                                    "Keypad 7",
                                    "Keypad 8",
                                    "Keypad 9",
                                    "Keypad -",
                                    "Keypad 4",
                                    "Keypad 5",
                                    "Keypad 6",
                                    "Keypad +",
                                    "Keypad 1",
                                    "Keypad 2",
                                    "Keypad 3",
                                    "Keypad Enter",
                                    "Keypad 0",
                                    "Keypad .",
                                    "Menu"};
    // The table is reached through the class, without a window object, and is indexed by SDL scan
    // code. A is the 49th name and has scan code 4 in SDL, so table[4] must hold 49.
    const int32_t* table = SDLVisualisation::keyTable();
    // The expected code comes from the position in the list alone, so inserting or moving a name
    // shifts the expectation for those after it. Escape at index 0 stands for 1, Menu at index 105
    // for 106.
    for (int i = 0; i < 106; ++i) {
        const int scan = sdl.GetScancodeFromName(names[i]);
        // SDL answers 0, its unknown scan code, for a name it does not know. Stopping here keeps a
        // misspelt name from showing up as a wrong entry in table[0].
        ASSERT_GT(scan, 0) << names[i];
        // One slot cannot hold two codes, so two names leading to the same scan code could not
        // both pass. A clean run of the loop therefore means 106 different slots.
        EXPECT_EQ(table[scan], i + 1) << names[i] << " (scan code " << scan << ")";
    }
    // Nothing else: 106 keys, each code once, every other scan code 0.
    std::set<int32_t> codes;
    // Filled slots and distinct codes are counted apart: a second slot holding 49 would raise keys
    // to 107 while codes stayed at 106.
    int keys = 0;
    // SDL 2 sizes its scan code arrays at 512, and the table must have at least that many entries
    // for this walk to stay inside it.
    for (int scan = 0; scan < 512; ++scan)
        if (table[scan] != 0) {
            ++keys;
            codes.insert(table[scan]);
        }
    EXPECT_EQ(keys, 106);
    EXPECT_EQ(codes.size(), 106u);
    EXPECT_EQ(kVisKeyPairCount, 106);
    // Scan code 0 is what SDL reports for a key it cannot identify, so it must not yield a key
    // code. 0 and 511 are also the two ends of the table.
    for (int scan : {0, 70, 227, 231, 300, 511}) EXPECT_EQ(table[scan], 0) << scan;
}
