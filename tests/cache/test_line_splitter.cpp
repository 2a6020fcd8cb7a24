// The line splitter: which pieces an upstream access is served as, what each piece sees of
// the request, the merged answer and the request as the caller gets it back.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "framework/cache/store/LineSplitter.h"

namespace {

using pv::Tx_Result;

// One call of the server as the splitter made it. The pointers are stored as offsets into the
// fixture's buffers, so the expected values can be written as constants.
struct Piece {
    uint64_t address;
    uint32_t beats;
    uint32_t data_offset;
    uint32_t response_offset;
    bool operator==(const Piece& o) const {
        return address == o.address && beats == o.beats && data_offset == o.data_offset &&
               response_offset == o.response_offset;
    }
};

// Lets a failed comparison print the pieces in readable form. std::hex stays in force on a stream,
// so std::dec has to follow the address.
std::ostream& operator<<(std::ostream& os, const Piece& p) {
    return os << "{0x" << std::hex << p.address << std::dec << ", " << p.beats << ", "
              << p.data_offset << ", " << p.response_offset << "}";
}

// A request over a buffer of `beats` beats of 2^log2 bytes, with a response array.
struct Fixture {
    // Room for 64 beats of up to 16 bytes. Responses start as 0xEE, so a beat that was not
    // answered can be told from one that was.
    Fixture(uint32_t beats, int32_t log2) : data(64 * 16), responses(64, 0xEE) {
        record.beats = beats;
        record.log2Width = log2;
        record.data = data.data();
        record.beatResponses = responses.data();
        // Asks for a grant and supplies a host pointer, so that a test can see both withdrawn when
        // the access is cut.
        record.grantRequested = 1;
        record.readHostPointer = data.data();
    }
    // Serves through the splitter, answering `answers` in turn and completing each piece's
    // beats unless told not to.
    Tx_Result run(uint64_t address, uint32_t line, bool exclusive,
                  std::vector<Tx_Result> answers = {Tx_Result::OK, Tx_Result::OK, Tx_Result::OK},
                  bool complete = true) {
        pv::TransactionAttributes a;
        if (exclusive) a.flags |= pv::TransactionAttributes::EXCLUSIVE;
        size_t next = 0;
        // The splitter narrows the record to the current piece before each call, so beats and both
        // pointers are read here, during the call.
        return cache::serve_by_line(line, address, record, a, [&](uint64_t piece) {
            pieces.push_back({piece, record.beats, uint32_t(record.data - data.data()),
                              uint32_t(record.beatResponses - responses.data())});
            // The answers are used in rotation, so an access may have more pieces than answers.
            // The list must not be empty, as its size is the divisor.
            const Tx_Result r = answers[next++ % answers.size()];
            if (complete)
                while (record.completeBeat(r)) {
                }
            return r;
        });
    }
    std::vector<uint8_t> data;
    std::vector<uint8_t> responses;
    pv::TransactionRecord record;
    std::vector<Piece> pieces;
};

TEST(LineSplitter, PiecesOfAnAccess) {
    struct Case {
        const char* what;
        uint64_t address;
        uint32_t beats;
        int32_t log2;
        uint32_t line;
        std::vector<Piece> pieces;
    };
    // The first row traced: from 0x38 one 8-byte beat reaches the line end at 0x40 and three
    // remain, so the second piece starts at data offset 8 and response 1. The top-of-memory row
    // ends exactly at the last byte and needs no cut; one beat nearer the top the address would
    // wrap, and the access is served whole.
    const Case cases[] = {
        {"4 x 8 bytes at 0x38, 64-byte lines", 0x38, 4, 3, 64, {{0x38, 1, 0, 0}, {0x40, 3, 8, 1}}},
        {"2 x 8 bytes at 8 before a 16-byte line end",
         0x18,
         2,
         3,
         16,
         {{0x18, 1, 0, 0}, {0x20, 1, 8, 1}}},
        {"line aligned and inside", 0x40, 8, 3, 64, {{0x40, 8, 0, 0}}},
        {"16 bytes at a 16-byte line", 0x20, 1, 4, 16, {{0x20, 1, 0, 0}}},
        {"zero beats", 0x3C, 0, 3, 64, {{0x3C, 0, 0, 0}}},
        {"no width", 0x3C, 4, -1, 64, {{0x3C, 4, 0, 0}}},
        {"across three lines",
         0x38,
         10,
         3,
         32,
         {{0x38, 1, 0, 0}, {0x40, 4, 8, 1}, {0x60, 4, 40, 5}, {0x80, 1, 72, 9}}},
        {"ends at the top of memory", ~uint64_t(0) - 15, 2, 3, 64, {{~uint64_t(0) - 15, 2, 0, 0}}},
        {"wraps past the top: one piece",
         ~uint64_t(0) - 7,
         2,
         3,
         64,
         {{~uint64_t(0) - 7, 2, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(c.beats, c.log2);
        EXPECT_EQ(f.run(c.address, c.line, false), Tx_Result::OK);
        EXPECT_EQ(f.pieces, c.pieces);
        // The caller gets the request back whole and done.
        EXPECT_EQ(f.record.beats, c.beats);
        EXPECT_EQ(f.record.beatsDone, c.beats);
        EXPECT_EQ(f.record.data, f.data.data());
        EXPECT_EQ(f.record.beatResponses, f.responses.data());
        // A grant asked for the whole access is withdrawn once it is cut.
        EXPECT_EQ(f.record.grantRequested, c.pieces.size() > 1 ? 0 : 1);
        EXPECT_EQ(f.record.readHostPointer == nullptr, c.pieces.size() > 1);
        // Without a width the responses are not checked, though the beat counts above still are.
        for (uint32_t i = 0; i < c.beats && c.log2 >= 0; ++i)
            EXPECT_EQ(f.responses[i], uint8_t(Tx_Result::OK)) << "beat " << i;
    }
}

// A refusal is decided before the first piece: the server isn't called, yet each beat is answered
// and the record is marked done. At 0x3C an 8-byte beat runs to 0x44, across the line end at 0x40,
// so no cut between beats could help.
TEST(LineSplitter, RefusedAccessesReachNothing) {
    struct Case {
        const char* what;
        uint64_t address;
        bool exclusive;
        Tx_Result result;
    };
    const Case cases[] = {
        {"exclusive across a line", 0x38, true, Tx_Result::EXCLUSIVEABORT},
        {"beat straddling a line", 0x3C, false, Tx_Result::ALIGNMENTABORT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(4, 3);
        EXPECT_EQ(f.run(c.address, 64, c.exclusive), c.result);
        EXPECT_TRUE(f.pieces.empty());
        EXPECT_EQ(f.record.beatsDone, 4u);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(f.responses[i], uint8_t(c.result));
        // The beat after the request keeps its fill value, so the refusal wrote no more than the
        // four responses it owed.
        EXPECT_EQ(f.responses[4], 0xEE);
    }
    // Exclusive inside one line is served.
    Fixture inside(4, 3);
    // 32 bytes from 0x40 end at 0x60, inside the 64-byte line.
    EXPECT_EQ(inside.run(0x40, 64, true), Tx_Result::OK);
    EXPECT_EQ(inside.pieces.size(), 1u);
}

TEST(LineSplitter, AnswersMergeToTheLargestAndIncompletePiecesAreFilled) {
    Fixture f(4, 3);
    // The first piece has one beat and answers OK, the second has three and answers ABORT. Each
    // beat keeps its own piece's answer; just the overall result is merged.
    EXPECT_EQ(f.run(0x38, 64, false, {Tx_Result::OK, Tx_Result::ABORT}), Tx_Result::ABORT);
    EXPECT_EQ(f.responses[0], uint8_t(Tx_Result::OK));
    for (int i = 1; i < 4; ++i) EXPECT_EQ(f.responses[i], uint8_t(Tx_Result::ABORT));

    // A piece its server left incomplete has every beat answered with its result.
    Fixture g(4, 3);
    // The answers are swapped here, so a merge that returned the last one would give OK and fail.
    // The server completes no beats, which leaves filling the responses to the splitter.
    EXPECT_EQ(g.run(0x38, 64, false, {Tx_Result::ABORT, Tx_Result::OK}, false), Tx_Result::ABORT);
    EXPECT_EQ(g.responses[0], uint8_t(Tx_Result::ABORT));
    for (int i = 1; i < 4; ++i) EXPECT_EQ(g.responses[i], uint8_t(Tx_Result::OK));
    EXPECT_EQ(g.record.beatsDone, 4u);
}

}  // namespace
