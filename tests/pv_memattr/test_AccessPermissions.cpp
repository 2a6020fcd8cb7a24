/*
 * Builds stage 1 and stage 2 permission records from their descriptor fields and checks which
 * rights are left to each privilege level. A record holds denial bits and flags. One of the make
 * calls fills it, then the write-implies-no-execute rules or the setters adjust it, and the tests
 * read it back as text, as raw bits or through an access check. Several tests reuse one record,
 * which works because a make call replaces the denials and flags of the previous step.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "framework/pv/bus/TransactionAttributes.h"
#include "framework/pv/smmu/AccessPermissions.h"

using namespace SMMU;

namespace access_permissions_test {

// The text has three characters for the privileged level, then three for the user, so "rwx--x"
// lets the user only execute. A record that is an access fault prints as "afault" in their place,
// and the writeable-clean mark is appended to either form.
std::string rights(const AccessPermissions& p) {
    std::ostringstream os;
    os << p;
    return os.str();
}

// Values for the low byte of the word the make calls take. The high byte carries execute denials,
// so these two constants deny nothing by themselves.
constexpr uint16_t XARCH32 = 0;
constexpr uint16_t XARCH64 = 1;

TEST(AccessPermissions, ShortAp) {
    struct Case {
        uint32_t ap;
        uint16_t word;
        const char* expected;
    };
    // Denials in the word are added to what AP gives and never grant a right. AP 0b010 in Xarch64
    // is rwxr-x; the word 0x0401 takes away the user's execute and leaves rwxr--.
    const Case cases[] = {
        {0b000, XARCH32, "------"},
        {0b001, XARCH32, "rwx---"},
        {0b010, XARCH32, "rwxr-x"},
        {0b011, XARCH32, "rwxrwx"},
        {0b100, XARCH32, "afault"},
        {0b101, XARCH32, "r-x---"},
        {0b110, XARCH32, "r-xr-x"},
        {0b111, XARCH32, "r-xr-x"},
        // Xarch64: execute is independent of read, and user-writeable is never privileged-exec.
        {0b000, XARCH64, "--x--x"},
        {0b001, XARCH64, "rwx--x"},
        {0b010, XARCH64, "rwxr-x"},
        {0b011, XARCH64, "rw-rwx"},
        {0b100, XARCH64, "afault"},
        {0b111, XARCH64, "r-xr-x"},
        {0b100, 0xFF01, "afault"},  // denial bits leave a fault a fault
        {0b011, AccessPermissions::executeNeverWord(true, true, false), "rw-rw-"},
        {0b011, AccessPermissions::executeNeverWord(false, true, false), "rw-rw-"},
        {0b010, AccessPermissions::executeNeverWord(true, false, true), "rw-r-x"},
        {0b010, AccessPermissions::executeNeverWord(false, false, true), "rw-r-x"},
        {0b010, AccessPermissions::executeNeverWord(true, true, false), "rwxr--"},
        {0b010, AccessPermissions::executeNeverWord(false, true, false), "rw-r--"},
    };
    for (const Case& c : cases) {
        AccessPermissions p;
        p.makeShortApPermissions(c.ap, c.word);
        EXPECT_EQ(rights(p), c.expected) << c.ap << " word " << c.word;
        // Only the low byte decides the flag: 0x4400 has denial bits but a zero low byte, so the
        // record stays Xarch32, while 0xFF01 is Xarch64 even though it faults.
        EXPECT_EQ((p.flags() & AccessPermissions::STAGE1_XARCH64) != 0, (c.word & 0xFF) != 0);
    }
}

// The first argument becomes bit 0, the second denies user execution (0x0400) and the third
// privileged execution (0x4000). In Xarch32 the second denies both levels, so false, true, false
// gives 0x4400 where Xarch64 would give 0x0400 plus bit 0.
TEST(AccessPermissions, ExecuteNeverWord) {
    EXPECT_EQ(AccessPermissions::executeNeverWord(true, true, true), 0x4401);
    EXPECT_EQ(AccessPermissions::executeNeverWord(true, true, false), 0x0401);
    EXPECT_EQ(AccessPermissions::executeNeverWord(false, true, false), 0x4400);
    EXPECT_EQ(AccessPermissions::executeNeverWord(false, false, true), 0x4000);
    EXPECT_EQ(AccessPermissions::executeNeverWord(true, false, false), 0x0001);
}

TEST(AccessPermissions, Stage1WithAccessFlag) {
    struct Case {
        uint32_t ap21;
        bool af;
        uint16_t word;
        bool single;
        bool writeableClean;
        const char* expected;
    };
    // A clear access flag faults whatever the other fields say. With a single privilege level the
    // low bit of ap21 no longer separates the levels: 0 gives rwxrwx rather than rwx---, and 2
    // gives r-xr-x rather than r-x---.
    const Case cases[] = {
        {0, false, XARCH32, false, false, "afault"},
        {1, false, XARCH64, false, false, "afault"},
        {3, false, XARCH32, true, false, "afault"},
        {0, true, XARCH32, false, false, "rwx---"},
        {1, true, XARCH32, false, false, "rwxrwx"},
        {1, true, XARCH64, false, false, "rw-rwx"},
        {2, true, XARCH32, false, false, "r-x---"},
        {3, true, XARCH32, false, true, "r-xr-x[WriteableClean]"},
        {0, true, XARCH32, true, false, "rwxrwx"},
        {2, true, XARCH32, true, false, "r-xr-x"},
        {2, true, 0x0400, true, false, "r--r--"},
        {2, true, 0x4000, true, false, "r-xr-x"},  // only XN counts with one privilege level
        {0, true, XARCH64, true, false, "rwxrwx"},
    };
    for (const Case& c : cases) {
        AccessPermissions p;
        p.makeStage1AfPermissions(c.ap21, c.af, c.word, c.single, c.writeableClean);
        EXPECT_EQ(rights(p), c.expected) << c.ap21 << c.af << " word " << c.word << c.single;
        EXPECT_EQ((p.flags() & AccessPermissions::SINGLE_PRIVILEGE) != 0, c.single);
        EXPECT_EQ(p.isWriteableClean(), c.writeableClean);
        // The same through the constructor that takes AP[2:1]:AF as one field.
        AccessPermissions q;
        // The access flag goes in the lowest bit: ap21 = 2 with the flag set is 0b101. This call
        // takes no writeable-clean argument, so only the denials are compared.
        q.makeStage1Permissions(true, c.ap21 * 2 + c.af, c.word, c.single);
        EXPECT_EQ(q.denials(), p.denials());
    }
    // With the first argument false, the same three bits are a plain AP value. 0b010 then means
    // rwxr-x, whereas with true its clear bit 0 would be an access fault.
    AccessPermissions apOnly;
    apOnly.makeStage1Permissions(false, 0b010, XARCH32, false);
    EXPECT_EQ(rights(apOnly), "rwxr-x");
}

TEST(AccessPermissions, Stage2) {
    struct Case {
        bool xarch64;
        uint32_t s2ap;
        bool af, xnUnprivileged, xnPrivileged;
        const char* expected;
    };
    // Bit 0 of S2AP grants read and bit 1 grants write, to both levels alike. Execution follows
    // read in Xarch32 but not in Xarch64, so 0b10 gives -w- in one and -wx in the other.
    const Case cases[] = {
        {false, 0b10, true, false, false, "-w--w-"},
        {true, 0b10, true, false, false, "-wx-wx"},
        {true, 0b00, true, false, false, "--x--x"},
        {false, 0b01, true, false, false, "r-xr-x"},
        {false, 0b11, true, false, false, "rwxrwx"},
        {true, 0b11, true, true, false, "rwxrw-"},
        {true, 0b11, true, false, true, "rw-rwx"},
        {false, 0b11, false, false, false, "afault"},
        // Execute-never on a record that already denies execution must not grant anything.
        {false, 0b10, true, true, true, "-w--w-"},
        {false, 0b00, true, true, true, "------"},
        {false, 0b11, false, true, true, "afault"},
        {true, 0b01, false, true, false, "afault"},
    };
    for (const Case& c : cases) {
        AccessPermissions p;
        p.makeStage2Permissions(c.xarch64, c.s2ap, c.af, c.xnUnprivileged, c.xnPrivileged, false);
        EXPECT_EQ(rights(p), c.expected) << c.xarch64 << " S2AP " << c.s2ap << " AF " << c.af
                                         << " XN " << c.xnUnprivileged << c.xnPrivileged;
        // Compared as a whole, so a stage 1 or writeable-clean flag set by mistake fails here too.
        EXPECT_EQ(p.flags(),
                  AccessPermissions::STAGE2 | (c.xarch64 ? AccessPermissions::STAGE2_XARCH64 : 0));
        // Each level uses three denial bits of its own half-byte, which leaves bits 3 and 7 over.
        // Fault records are exempt from this check.
        if (!p.isAccessFault()) {
            EXPECT_EQ(p.denials() & 0x88, 0) << "bits 3 and 7 stay clear";
        }
    }
    // The writeable-clean argument only marks the record; the rights remain those of S2AP 0b11.
    AccessPermissions clean;
    clean.makeStage2Permissions(true, 0b11, true, false, false, true);
    EXPECT_EQ(rights(clean), "rwxrwx[WriteableClean]");
}

TEST(AccessPermissions, WxnAndUwxn) {
    AccessPermissions p;
    p.makeShortApPermissions(0b011, XARCH32);  // rwxrwx
    p.applyWxn(true);
    EXPECT_EQ(rights(p), "rw-rw-");
    EXPECT_TRUE(p.flags() & AccessPermissions::WXN_CONSIDERED);

    // Nothing is writeable here, so the rule has no execute right to remove.
    p.makeShortApPermissions(0b110, XARCH32);  // r-xr-x
    p.applyWxn(true);
    EXPECT_EQ(rights(p), "r-xr-x");

    p.makeShortApPermissions(0b011, XARCH32);
    p.applyWxn(false);
    EXPECT_EQ(rights(p), "rwxrwx");
    // The flag says that the rule was considered, not that it was in force: it is set although
    // false left the rights alone.
    EXPECT_EQ(p.flags(), AccessPermissions::WXN_CONSIDERED);

    // Privileged-only write: Xarch32 also takes user execution away, Xarch64 does not.
    p.makeShortApPermissions(0b010, XARCH32);  // rwxr-x
    p.applyWxn(true);
    EXPECT_EQ(rights(p), "rw-r--");
    p.makeShortApPermissions(0b010, XARCH64);  // rwxr-x
    p.applyWxn(true);
    EXPECT_EQ(rights(p), "rw-r-x");

    // applyWxnRule changes the rights as applyWxn does but leaves the considered flag clear.
    p.makeShortApPermissions(0b011, XARCH32);
    p.applyWxnRule(true);
    EXPECT_EQ(rights(p), "rw-rw-");
    EXPECT_EQ(p.flags() & AccessPermissions::WXN_CONSIDERED, 0);

    // Stricter than applyWxn on the same Xarch64 record: a write right at the privileged level
    // alone costs both levels their execute right, giving rw-r-- instead of rw-r-x.
    p.makeShortApPermissions(0b010, XARCH64);
    p.denyExecuteIfWriteable();
    EXPECT_EQ(rights(p), "rw-r--");

    // This rule looks at the user's write right and removes the privileged level's execute right;
    // the user keeps its own.
    p.makeShortApPermissions(0b011, XARCH32);
    p.applyUwxn(true);
    EXPECT_EQ(rights(p), "rw-rwx");
    EXPECT_TRUE(p.flags() & AccessPermissions::UWXN_CONSIDERED);
    p.makeShortApPermissions(0b010, XARCH32);
    p.applyUwxn(true);
    EXPECT_EQ(rights(p), "rwxr-x") << "the user cannot write";
    p.applyUwxn(false);
    EXPECT_EQ(rights(p), "rwxr-x");
}

TEST(AccessPermissions, PermitsAccess) {
    pv::TransactionAttributes user, privileged, userFetch, privilegedFetch;
    privileged.flags = pv::TransactionAttributes::PRIVILEGED;
    userFetch.flags = pv::TransactionAttributes::INSTRUCTION;
    privilegedFetch.flags =
        pv::TransactionAttributes::INSTRUCTION | pv::TransactionAttributes::PRIVILEGED;
    struct Case {
        uint32_t ap;
        uint16_t word;
        const pv::TransactionAttributes* attributes;
        bool isRead, expected;
    };
    // A fetch is judged by the execute right alone: on rwx--x a user fetch passes although a user
    // data read is refused.
    const Case cases[] = {
        {0b001, XARCH64, &userFetch, true, true},  // rwx--x
        {0b001, XARCH64, &user, true, false},
        {0b001, XARCH64, &user, false, false},
        {0b001, XARCH64, &privileged, false, true},
        {0b011, XARCH64, &privilegedFetch, true, false},  // rw-rwx
        {0b011, XARCH64, &userFetch, true, true},
        {0b110, XARCH32, &privileged, false, false},  // r-xr-x
        {0b110, XARCH32, &user, true, true},
        {0b100, XARCH32, &privileged, true, false},  // afault
        // A fetch is a read that needs execute; a write never counts as a fetch.
        {0b010, 0x4401, &userFetch, false, false},  // rw-r--
        {0b010, 0x4401, &user, true, true},
    };
    for (const Case& c : cases) {
        AccessPermissions p;
        p.makeShortApPermissions(c.ap, c.word);
        EXPECT_EQ(p.permitsAccess(*c.attributes, c.isRead), c.expected)
            << rights(p) << " flags " << c.attributes->flags << " read " << c.isRead;
    }
}

TEST(AccessPermissions, Queries) {
    AccessPermissions p;
    p.makeShortApPermissions(0b001, XARCH64);  // rwx--x
    // The value holds denials, not grants, and level 0 is the user. For rwx--x the user lacks read
    // and write, hence 0x3, and the privileged level lacks nothing, hence 0.
    EXPECT_EQ(p.levelRights(0), 0x3u);
    EXPECT_EQ(p.levelRights(1), 0x0u);
    EXPECT_TRUE(p.levelsDifferInRead());
    EXPECT_TRUE(p.levelsDifferInWrite());
    // True when a level has just one of the two rights: the user may execute but not read, while
    // the privileged level has both.
    EXPECT_TRUE(p.readExecuteDiffer(0));
    EXPECT_FALSE(p.readExecuteDiffer(1));
    EXPECT_TRUE(p.writeExecuteDiffer(0));
    EXPECT_EQ(p.executeNeverOf(), 0u);
    EXPECT_FALSE(p.isAccessFault());

    p.makeShortApPermissions(0b101, XARCH32);  // r-x---
    // Only the user lacks execute in r-x---, yet the bits of both levels come back (0x04 and
    // 0x40), matching how executeNeverWord treats Xarch32.
    EXPECT_EQ(p.executeNeverOf(), 0x44u);
    EXPECT_FALSE(p.levelsDifferInWrite());

    p.makeShortApPermissions(0b100, XARCH32);
    EXPECT_TRUE(p.isAccessFault());
    EXPECT_EQ(p.executeNeverOf(), 0x44u);

    // The setters touch flags only, so the record remains a fault. The exact comparison also shows
    // that the Xarch64 flag of the first record is gone.
    p.setFlag0(true);
    p.setSinglePrivilege(true);
    p.setWriteableClean(true);
    EXPECT_EQ(p.flags(), AccessPermissions::FLAG_0 | AccessPermissions::SINGLE_PRIVILEGE |
                             AccessPermissions::WRITEABLE_CLEAN);
    EXPECT_EQ(rights(p), "afault[WriteableClean]");
    p.setFlag0(false);
    p.setWriteableClean(false);
    EXPECT_EQ(p.flags(), AccessPermissions::SINGLE_PRIVILEGE);
}

}  // namespace access_permissions_test
