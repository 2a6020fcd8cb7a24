// Requests without beats that the endpoint would answer OK leaving everything as it is: a
// caller's own request through the random-context generator is answered by the generator's
// channel without the trip, for as long as the endpoint vouched for that kind of request; a
// memory page vouches for the operations its slave takes no part in.
#include <gtest/gtest.h>

#include <memory>

#include "framework/pv/bus/Channel.h"
#include "framework/pv/master/BusMaster.h"
#include "framework/pv/master/RandomContextGenerator.h"
#include "framework/pv/slave/BusSlave.h"
#include "framework/pv/slave/BusSlaveMemoryPage.h"
#include "tests/bus_bench/BusBench.h"
#include "tests/pv_random/ScriptedSlave.h"

namespace untouched_answers_test {

using pv::TransactionAttributes;
using pv::TransactionRecord;
using pv::Tx_Result;

// A read endpoint of one channel per page that may vouch for requests without beats: counts
// the questions and the requests that reach it. What reaches it is marked in the record (which
// a vouching endpoint would never do), so that a trip shows.
class VouchingMemory : public pv::Bus {
  public:
    VouchingMemory() { doReadAccess.bindMember<&VouchingMemory::open>(this); }

    bool vouch = true;
    uint64_t epoch = 1;
    uint32_t asked = 0;
    uint32_t served = 0;

  private:
    class End : public pv::Channel<pv::AccessRead>::Handler {
      public:
        explicit End(VouchingMemory* owner) : owner_(owner) {}
        void handle(Tx_Result& out, pv::DownstreamRequest<pv::AccessRead>* request) override {
            ++owner_->served;
            request->transaction->snoopResponse = 0x77;
            out = Tx_Result::OK;
        }
        const uint64_t* answersUntouched(const TransactionRecord& record,
                                         const TransactionAttributes&) override {
            ++owner_->asked;
            return owner_->vouch && record.beats == 0 ? &owner_->epoch : nullptr;
        }

      private:
        VouchingMemory* owner_;
    };

    Tx_Result open(pv::DownstreamRequest<pv::AccessRead>* request) {
        request->channel->restrictToPage(request->address);
        Tx_Result out = Tx_Result::Undefined;
        request->forwardToPath(out, &end_);
        return out;
    }

    End end_{this};
};

TransactionRecord beatless(uint32_t operation, int32_t log2Width = 3) {
    TransactionRecord t;
    t.operation = operation;
    t.beats = 0;
    t.log2Width = log2Width;
    return t;
}

class OnVouchingMemory : public ::testing::Test {
  protected:
    OnVouchingMemory() { master = pvrandom::masterWiredTo(memory, generator); }
    ~OnVouchingMemory() override { master.reset(); }

    // One request as the caller's own; the record it came back in.
    TransactionRecord send(TransactionRecord t, const TransactionAttributes& a, uint64_t address,
                           Tx_Result expected = Tx_Result::OK) {
        EXPECT_EQ(generator->readRequest(&a, address, &t), expected);
        return t;
    }

    VouchingMemory memory;
    std::unique_ptr<pv::BusMaster> master;
    pv::RandomContextTransactionGenerator* generator = nullptr;
    const TransactionAttributes attributes;
};

// The first request opens the channel on its trip; from then on the endpoint is asked once per
// kind of request (operation, width, beat responses or not) and per value of its word, and a
// request of a kind it vouched for goes nowhere, its record left as the trip's end would leave
// it.
TEST_F(OnVouchingMemory, AnEndpointsWordVouchesForOneKindOfRequest) {
    send(beatless(ACE::CleanShared), attributes, 0x100);
    EXPECT_EQ(memory.served, 1u);
    EXPECT_EQ(memory.asked, 0u);

    struct Step {
        const char* what;
        TransactionRecord record;
        uint32_t asked, served;  // the counts after it
    };
    TransactionRecord with_responses = beatless(ACE::CleanShared);
    uint8_t responses[1] = {};
    with_responses.beatResponses = responses;
    TransactionRecord one_beat = beatless(ACE::CleanShared);
    one_beat.beats = 1;
    const Step steps[] = {
        {"asked first", beatless(ACE::CleanShared), 1, 1},
        {"then remembered", beatless(ACE::CleanShared), 1, 1},
        {"inside the same page", beatless(ACE::CleanShared), 1, 1},
        {"another operation", beatless(ACE::CleanInvalid), 2, 1},
        {"another width", beatless(ACE::CleanInvalid, 2), 3, 1},
        {"with beat responses", with_responses, 4, 1},
        {"that one remembered", with_responses, 4, 1},
        {"a request with a beat always goes", one_beat, 4, 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        TransactionRecord t = s.record;
        uint8_t host = 0;
        t.readHostPointer = &host;  // what an outermost access's end clears
        t.latency = 5;
        const TransactionRecord back = send(t, attributes, 0x140);
        EXPECT_EQ(memory.asked, s.asked);
        EXPECT_EQ(memory.served, s.served);
        EXPECT_EQ(back.readHostPointer, nullptr);
        EXPECT_TRUE(back.grantRange.empty());
        EXPECT_EQ(back.latency, 5u);
        EXPECT_EQ(back.operation, t.operation);
        EXPECT_EQ(back.snoopResponse, t.beats ? 0x77u : 0u);
    }

    // A new value of the word: the same kind asked again; no longer vouched for: it goes.
    ++memory.epoch;
    send(with_responses, attributes, 0x140);
    EXPECT_EQ(memory.asked, 5u);
    EXPECT_EQ(memory.served, 2u);
    memory.vouch = false;
    ++memory.epoch;
    EXPECT_EQ(send(with_responses, attributes, 0x140).snoopResponse, 0x77u);
    EXPECT_EQ(memory.asked, 6u);
    EXPECT_EQ(memory.served, 3u);
    memory.vouch = true;

    // Other attributes, another page: another channel, opened by its first request.
    TransactionAttributes non_secure;
    non_secure.flags = TransactionAttributes::NON_SECURE;
    send(beatless(ACE::CleanShared), non_secure, 0x140);
    EXPECT_EQ(memory.served, 4u);
    send(beatless(ACE::CleanShared), attributes, 0x2140);
    EXPECT_EQ(memory.served, 5u);
    const uint32_t asked = memory.asked;
    send(beatless(ACE::CleanShared), attributes, 0x2140);
    EXPECT_EQ(memory.asked, asked + 1);
    EXPECT_EQ(memory.served, 5u);
}

// Only a path of the endpoint alone, without an opcode map, is answered for.
TEST(UntouchedAnswers, OnlyALoneEndpointWithoutAnOpcodeMapIsAsked) {
    struct Vouching : pv::Channel<pv::AccessRead>::Handler {
        void handle(Tx_Result& out, pv::DownstreamRequest<pv::AccessRead>*) override {
            out = Tx_Result::OK;
        }
        const uint64_t* answersUntouched(const TransactionRecord&,
                                         const TransactionAttributes&) override {
            return &word;
        }
        uint64_t word = 3;
    } endpoint, node;
    pv::Channel<pv::AccessRead>* channel = pv::Channel<pv::AccessRead>::create();
    channel->reset(TransactionAttributes{}, &endpoint);
    const TransactionRecord t = beatless(ACE::CleanShared);
    EXPECT_EQ(channel->answersUntouched(t), &endpoint.word);
    channel->path.push_back(&node);
    EXPECT_EQ(channel->answersUntouched(t), nullptr);
    channel->path.takeLast();
    EXPECT_EQ(channel->answersUntouched(t), &endpoint.word);
    const uint8_t identity[ACE::ace_operation_count] = {};
    channel->opcodeMap = identity;
    EXPECT_EQ(channel->answersUntouched(t), nullptr);
    channel->opcodeMap = nullptr;
    channel->release();
}

// A memory page vouches, under its slave's grant epoch, for requests without beats of the
// operations its slave does not take, short of a width split; a new configuration that takes
// the operation ends it.
TEST(UntouchedAnswers, AMemoryPageVouchesForWhatItsSlaveDoesNotTake) {
    busbench::BusBench bench;
    bench.read32(0x100);  // the page exists
    pv::BusSlave& ram = *bench.ram0;
    ASSERT_FALSE(ram.pages().empty());
    pv::MemoryPageHandler<pv::AccessRead>& end = *ram.pages().atOrAfter(0)->readEndpoint();
    const TransactionAttributes a;
    uint8_t responses[1] = {};
    TransactionRecord wide = beatless(ACE::CleanShared, 4);
    wide.beatResponses = responses;
    TransactionRecord one_beat = beatless(ACE::CleanShared);
    one_beat.beats = 1;
    const uint32_t maximum = uint32_t(ram.maxLog2Width());

    EXPECT_EQ(end.answersUntouched(beatless(ACE::CleanShared), a), ram.grantEpochWord());
    EXPECT_EQ(end.answersUntouched(beatless(ACE::CleanShared, 4), a), ram.grantEpochWord());
    EXPECT_EQ(end.answersUntouched(one_beat, a), nullptr);
    EXPECT_EQ(end.answersUntouched(beatless(ACE::ReadOnce), a), nullptr);  // a read it takes
    EXPECT_EQ(end.answersUntouched(wide, a), maximum >= 4 ? ram.grantEpochWord() : nullptr);

    const uint64_t before = *ram.grantEpochWord();
    pv::slave_config_t config = ram.config();
    config.supported_operations |= 1u << ACE::CleanShared;
    ram.configure(&config);
    EXPECT_NE(*ram.grantEpochWord(), before);
    EXPECT_EQ(end.answersUntouched(beatless(ACE::CleanShared), a), nullptr);
}

}  // namespace untouched_answers_test
