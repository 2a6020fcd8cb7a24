/*
 * Runs cp::BaseCheckpoint through save and restore against a fake owner and streams kept in
 * memory. A test gives the checkpoint a body, which serializeStreams calls during a run; the body
 * opens streams by name and visits fields, and the same calls write on save and read on restore.
 * The owner answers interface lookups by name and hands out event sources that append to one
 * shared log. The tests then compare the stream text, the return value and the order of events.
 * The owner must outlive the checkpoint, because the sources keep a reference to its log.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/checkpoint/CheckpointBase.h"
#include "framework/checkpoint/JSONValue.h"
#include "framework/skiv/SKIVAllUnsupported.h"
#include "tests/checkpoint/MemoryStreams.h"

namespace {

// Events as a trace consumer would see them: "NAME" or "NAME: text".
struct EventLog {
    std::vector<std::string> events;
    std::vector<std::string> definitions;
    // Raised by the FakeSource constructor and lowered by its destructor, so zero means that the
    // sources handed out so far have been destroyed again.
    int liveSources = 0;
    // What the sources answer to isActive(). Publishing ignores it and records regardless, so an
    // empty log with this set to false shows that the checkpoint asked before it published.
    bool active = true;
};

// Writes into the owner's log through a reference and keeps no events itself. Its destructor still
// touches that log, so a source must be gone before the log is.
class FakeSource : public cp::CheckpointEventSource {
  public:
    FakeSource(EventLog& log, std::string name) : log_(log), name_(std::move(name)) {
        ++log_.liveSources;
    }
    ~FakeSource() override { --log_.liveSources; }
    bool isActive() override { return log_.active; }
    void publish() override { log_.events.push_back(name_); }
    void publish(const std::string& text) override { log_.events.push_back(name_ + ": " + text); }

  private:
    EventLog& log_;
    std::string name_;
};

// The owner's debug interface as far as a checkpoint uses it: the target record.
class FakeDebug : public ksnapi::SKIVAllUnsupported {
  public:
    std::string targetName = "board.cpu0";
    ksnapi::SKIVReturn_t status = ksnapi::SKIV_STATUS_OK;
    // On a status other than OK the record is left untouched and the status is handed back.
    // Otherwise snprintf cuts a long name to the size of the record's array and ends it with a
    // NUL.
    ksnapi::SKIVReturn_t SKIVGetTargetInfo(ksnapi::SKIVTargetInfo_t* info) override {
        if (status != ksnapi::SKIV_STATUS_OK) return status;
        std::snprintf(info->targetName, sizeof info->targetName, "%s", targetName.c_str());
        return status;
    }
};

// The owner: answers its debug interface and the component trace.
class FakeOwner : public ksnapi::CAInterface, public cp::CheckpointComponentTrace {
  public:
    FakeDebug debug;
    // An alias of the name inside debug, so that a test can rename the component with
    // owner.targetName and the next SKIVGetTargetInfo call reports the new name.
    std::string& targetName = debug.targetName;
    bool hasTargetInfo = true;
    bool hasTrace = true;
    EventLog log;

    // Only revision 0 is on offer: a caller that asks for a higher minimum gets null, and
    // revisionOut is written just when that check has passed. The two flags let a test hide either
    // interface, which then looks the same as an unknown name.
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override {
        if (minRevision != 0) return nullptr;
        if (revisionOut) *revisionOut = 0;
        if (hasTargetInfo && std::strcmp(name, "ksnapi.SKIV2") == 0) return &debug;
        if (hasTrace && std::strcmp(name, "tq.ComponentTrace") == 0) return this;
        return nullptr;
    }
    // Flattens the definition into one line that a test can compare: "NAME (description)", and for
    // an event with a field also " field (description) max N". A null fieldName marks an event
    // without a field, and the field's other members are not read then.
    std::unique_ptr<cp::CheckpointEventSource> addCheckpointSource(
        const cp::CheckpointEventDefinition& d) override {
        std::string text = std::string(d.name) + " (" + d.description + ")";
        if (d.fieldName) {
            text += " " + std::string(d.fieldName) + " (" + d.fieldDescription + ") max " +
                    std::to_string(d.fieldMaxSize);
        }
        log.definitions.push_back(text);
        return std::make_unique<FakeSource>(log, d.name);
    }
};

// Streams kept in memory; reads and writes come in small pieces so that reassembly is
// exercised.
class MemoryStreams : public cptest::MemoryStreams {
  public:
    MemoryStreams() {
        readPiece = 7;
        writePiece = 5;
    }
};

// A component's checkpoint: what it serializes is given by the test.
class TestCheckpoint : public cp::BaseCheckpoint {
  public:
    using cp::BaseCheckpoint::BaseCheckpoint;
    // The bool is true while restoring. The checkpoint is passed in as an argument, so a body can
    // be replaced between runs without capturing it; an empty function serializes nothing.
    std::function<void(TestCheckpoint&, bool)> body;
    // Gets the name of the stream whose preconditions are being visited, and the visitor to put
    // them in.
    std::function<void(const std::string&, cp::SerializationInterface&)> preconditions;
    // Gives the lambdas of the tests, which are not members, a way to open a stream of the current
    // run.
    cp::SerializationInterface& open(const std::string& name) { return openCheckpointStream(name); }

  protected:
    // The stream interface goes unused because a body reaches its data through the visitors that
    // open() returns.
    void serializeStreams(cp::StreamInterface*, bool restoring) override {
        if (body) body(*this, restoring);
    }
    void serializePreconditions(const std::string& stream, cp::SerializationInterface& v) override {
        if (preconditions) preconditions(stream, v);
    }
};

// The exact text of a stream "root" that holds the one field count = 3. The component's field
// stands between the header members and the preconditions, and an empty preconditions object still
// takes two lines. Tests compare it byte for byte, so a change of spacing or member order in the
// writer shows up here.
const char kCountStream[] =
    "{\n"
    "    \"component\" : \"board.cpu0\",\n"
    "    \"version\" : [11, 8, 59],\n"
    "    \"count\" : 3,\n"
    "    \"preconditions\" : {\n"
    "    }\n"
    "}";

// Serves both directions: field() takes count by reference, so a save writes its value and a
// restore overwrites it.
void writeCount(TestCheckpoint& c, uint32_t& count) { c.open("root").field("count", count); }

// A checkpoint ready to run, with its owner and streams. The member order matters: the checkpoint
// is declared after the owner and so destroyed before it, while the log its sources refer to still
// exists. The body captures this, so a Bench has to stay where it was built.
struct Bench {
    FakeOwner owner;
    MemoryStreams streams;
    std::unique_ptr<TestCheckpoint> checkpoint = std::make_unique<TestCheckpoint>(&owner);
    uint32_t count = 3;

    Bench() {
        checkpoint->body = [this](TestCheckpoint& c, bool) { writeCount(c, count); };
    }
    std::vector<std::string>& events() { return owner.log.events; }
};

}  // namespace

TEST(BaseCheckpoint, SourcesAreAddedToTheComponentTrace) {
    Bench b;
    EXPECT_EQ(b.owner.log.definitions,
              (std::vector<std::string>{
                  "CHECKPOINT_SAVE_START (Checkpoint save about to start)",
                  "CHECKPOINT_SAVE_END (Checkpoint save completed)",
                  "CHECKPOINT_RESTORE_START (Checkpoint restore about to start)",
                  "CHECKPOINT_RESTORE_END (Checkpoint restore completed)",
                  "CHECKPOINT_MESSAGE (Report error messages from the checkpointing process) "
                  "message (Message contents.) max 1024",
              }));
    // One source for each of the five definitions, all alive as long as the checkpoint is.
    EXPECT_EQ(b.owner.log.liveSources, 5);
    // Destroys the checkpoint while the owner lives on, so that the count can still be read
    // afterwards.
    b.checkpoint.reset();
    EXPECT_EQ(b.owner.log.liveSources, 0);
}

TEST(BaseCheckpoint, SaveWritesTheStreamLayout) {
    Bench b;
    EXPECT_TRUE(b.checkpoint->save(&b.streams));
    EXPECT_EQ(b.streams.files.at("root"), kCountStream);
    EXPECT_EQ(b.events(),
              (std::vector<std::string>{"CHECKPOINT_SAVE_START", "CHECKPOINT_SAVE_END"}));
    EXPECT_EQ(b.streams.openHandles, 0);
}

TEST(BaseCheckpoint, RestoreReadsBackAndChecksTheHeader) {
    Bench b;
    ASSERT_TRUE(b.checkpoint->save(&b.streams));
    // Starts at a value other than the saved 3, so that the check below can only pass if the
    // restore wrote it.
    uint32_t restored = 0;
    b.checkpoint->body = [&](TestCheckpoint& c, bool restoring) {
        EXPECT_TRUE(restoring);
        auto& v = c.open("root");
        EXPECT_FALSE(v.isSaving());
        v.field("count", restored);
    };
    // Drops the two events of the save, leaving just those of the restore to compare.
    b.events().clear();
    EXPECT_TRUE(b.checkpoint->restore(&b.streams));
    EXPECT_EQ(restored, 3u);
    EXPECT_EQ(b.events(),
              (std::vector<std::string>{"CHECKPOINT_RESTORE_START", "CHECKPOINT_RESTORE_END"}));
    EXPECT_EQ(b.streams.files.at("root"), kCountStream);  // nothing written back
    EXPECT_EQ(b.streams.openHandles, 0);
}

// Each case saves a good stream, spoils the stream or the owner, and expects restore to return
// false with the listed messages between the start and end events.
TEST(BaseCheckpoint, RestoreFailures) {
    struct Case {
        const char* name;
        std::function<void(Bench&)> prepare;
        std::vector<std::string> messages;
    };
    // Replaces the first occurrence only. If the text to replace is not there, find gives npos and
    // std::string::replace throws, so a case that no longer matches the layout cannot pass
    // unnoticed.
    auto replace = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    // In the mismatch messages "Expected" is the value from the stream and "found" the present
    // one: with 59 changed to 58 in the stream, the message reads "Expected 58, found 59". A
    // mismatch gives two messages, the detail and then the summary, while the other failures give
    // one. The garbage text needs its explicit length of 3, since it starts with a NUL that would
    // otherwise end it at once.
    const std::vector<Case> cases = {
        {"older version",
         [&](Bench& b) { b.streams.files["root"] = replace(kCountStream, "59]", "58]"); },
         {"CHECKPOINT_MESSAGE: version[2] is inconsistent: Expected 58, found 59",
          "CHECKPOINT_MESSAGE: Error: Checkpointing preconditions do not hold true"}},
        {"other component",
         [&](Bench& b) { b.owner.targetName = "board.cpu1"; },
         {"CHECKPOINT_MESSAGE: component is inconsistent: Expected board.cpu0, found board.cpu1",
          "CHECKPOINT_MESSAGE: Error: Checkpointing preconditions do not hold true"}},
        {"unreadable",
         [&](Bench& b) { b.streams.failRead.insert("root"); },
         {"CHECKPOINT_MESSAGE: Error: Failed to read stream"}},
        {"cannot open",
         [&](Bench& b) { b.streams.failOpen.insert("root"); },
         {"CHECKPOINT_MESSAGE: Error: Failed to read stream"}},
        {"invalid JSON",
         [&](Bench& b) { b.streams.files["root"].pop_back(); },
         {"CHECKPOINT_MESSAGE: Error: Error parsing JSON"}},
        {"binary garbage",
         [&](Bench& b) { b.streams.files["root"] = std::string("\0\xff{", 3); },
         {"CHECKPOINT_MESSAGE: Error: Error parsing JSON"}},
        {"missing header member",
         [&](Bench& b) { b.streams.files["root"] = "{\"component\":\"board.cpu0\"}"; },
         {"CHECKPOINT_MESSAGE: Error: JSON object has no key \"version\""}},
        {"missing field",
         [&](Bench& b) { b.streams.files["root"] = replace(kCountStream, "\"count\" : 3,", ""); },
         {"CHECKPOINT_MESSAGE: Error: JSON object has no key \"count\""}},
        {"field out of range",
         [&](Bench& b) {
             // 4294967296 is 2^32, one more than a uint32 can hold. The text is still valid JSON,
             // so the failure has to come from reading the field and not from the parser.
             b.streams.files["root"] = replace(kCountStream, ": 3,", ": 4294967296,");
         },
         {"CHECKPOINT_MESSAGE: Error: Value 4294967296 is too large for uint32"}},
    };
    for (const auto& c : cases) {
        // A new bench for each case keeps injected failures and changed names from reaching the
        // next one.
        Bench b;
        ASSERT_TRUE(b.checkpoint->save(&b.streams));
        // Must come after the save, which needs working streams and writes the text that some
        // cases edit.
        c.prepare(b);
        b.events().clear();
        uint32_t count = 0;
        b.checkpoint->body = [&](TestCheckpoint& cp, bool) {
            cp.open("root").field("count", count);
        };
        EXPECT_FALSE(b.checkpoint->restore(&b.streams)) << c.name;
        std::vector<std::string> expected = {"CHECKPOINT_RESTORE_START"};
        expected.insert(expected.end(), c.messages.begin(), c.messages.end());
        // The end event is expected after a failed restore too, so a consumer can pair it with the
        // start.
        expected.push_back("CHECKPOINT_RESTORE_END");
        EXPECT_EQ(b.events(), expected) << c.name;
        EXPECT_EQ(b.streams.openHandles, 0) << c.name;
    }
}

TEST(BaseCheckpoint, PreconditionsAreWrittenAndChecked) {
    Bench b;
    std::string mode = "fast";
    std::vector<std::string> seen;
    b.checkpoint->preconditions = [&](const std::string& stream, cp::SerializationInterface& v) {
        seen.push_back(stream);
        v.field("mode", mode);
    };
    ASSERT_TRUE(b.checkpoint->save(&b.streams));
    // The member sits one level deeper than the header, with eight spaces before it.
    EXPECT_NE(b.streams.files.at("root").find(
                  "\"preconditions\" : {\n        \"mode\" : \"fast\"\n    }"),
              std::string::npos);
    // The stream holds "fast" while the component now says "slow". On restore the visited value is
    // compared with the stream, and the message names the member by its path, preconditions.mode.
    mode = "slow";
    b.events().clear();
    EXPECT_FALSE(b.checkpoint->restore(&b.streams));
    EXPECT_EQ(b.events(),
              (std::vector<std::string>{
                  "CHECKPOINT_RESTORE_START",
                  "CHECKPOINT_MESSAGE: preconditions.mode is inconsistent: Expected "
                  "fast, found slow",
                  "CHECKPOINT_MESSAGE: Error: Checkpointing preconditions do not hold true",
                  "CHECKPOINT_RESTORE_END"}));
    // One call for the save and one for the restore, both with the stream's name.
    EXPECT_EQ(seen, (std::vector<std::string>{"root", "root"}));
}

TEST(BaseCheckpoint, OpeningAStreamTwiceFails) {
    Bench b;
    b.checkpoint->body = [&](TestCheckpoint& c, bool) {
        c.open("root").field("count", b.count);
        c.open("root");
    };
    // The refused second open turns the whole save into a failure, although the first stream is
    // complete.
    EXPECT_FALSE(b.checkpoint->save(&b.streams));
    EXPECT_EQ(b.events(), (std::vector<std::string>{
                              "CHECKPOINT_SAVE_START",
                              "CHECKPOINT_MESSAGE: Error: Stream \"root\" is already open",
                              "CHECKPOINT_SAVE_END"}));
    // The first visitor stays and is written.
    EXPECT_EQ(b.streams.files.at("root"), kCountStream);
    // The checkpoint is idle again and serves the next run.
    b.checkpoint->body = [&](TestCheckpoint& c, bool) { writeCount(c, b.count); };
    EXPECT_TRUE(b.checkpoint->save(&b.streams));
}

TEST(BaseCheckpoint, StreamsOpenedBeforeAnErrorAreWritten) {
    Bench b;
    b.checkpoint->body = [&](TestCheckpoint& c, bool) {
        writeCount(c, b.count);
        auto& other = c.open("other");
        int32_t x = 1;
        other.field("x", x);
        other.field("x", x);  // refused
    };
    EXPECT_FALSE(b.checkpoint->save(&b.streams));
    EXPECT_EQ(b.streams.files.at("root"), kCountStream);
    // The first x was accepted before its name came up again, so it has to be in the text.
    EXPECT_NE(b.streams.files.at("other").find("\"x\" : 1"), std::string::npos);
    // Index 0 is the start event, so index 1 is the first message.
    EXPECT_EQ(b.events().at(1), "CHECKPOINT_MESSAGE: Error: field \"x\" already exists");
}

TEST(BaseCheckpoint, AFailedWriteFailsTheSaveButOtherStreamsAreWritten) {
    Bench b;
    // Only the write of "a" fails. Both streams are opened without trouble, so the failure comes
    // up when their text is written out, and "b" must still get its turn.
    b.streams.failWrite.insert("a");
    b.checkpoint->body = [&](TestCheckpoint& c, bool) {
        c.open("a");
        c.open("b");
    };
    EXPECT_FALSE(b.checkpoint->save(&b.streams));
    EXPECT_TRUE(b.streams.files.count("b"));
    EXPECT_EQ(b.events(),
              (std::vector<std::string>{"CHECKPOINT_SAVE_START",
                                        "CHECKPOINT_MESSAGE: Error: Failed to write stream \"a\"",
                                        "CHECKPOINT_SAVE_END"}));
    EXPECT_EQ(b.streams.openHandles, 0);
}

// Goes through the ways an owner can fall short: no target record, a debug interface that returns
// an error, no component trace, and no owner at all. Saving works in each of them, and without a
// target record the component name is written as an empty string.
TEST(BaseCheckpoint, WithoutTraceOrTargetInfo) {
    for (bool active : {false, true}) {
        Bench b;
        b.owner.hasTargetInfo = false;
        b.owner.log.active = active;
        ASSERT_TRUE(b.checkpoint->save(&b.streams));
        EXPECT_NE(b.streams.files.at("root").find("\"component\" : \"\","), std::string::npos);
        // Events are there exactly when the sources are active.
        EXPECT_EQ(b.events().empty(), !active);
    }
    {
        // A debug interface that cannot give its record names nothing either.
        Bench b;
        b.owner.debug.status = ksnapi::SKIV_STATUS_CmdNotSupported;
        ASSERT_TRUE(b.checkpoint->save(&b.streams));
        EXPECT_NE(b.streams.files.at("root").find("\"component\" : \"\","), std::string::npos);
    }
    FakeOwner quiet;
    quiet.hasTrace = false;
    MemoryStreams streams;
    TestCheckpoint c(&quiet);
    uint32_t count = 3;
    c.body = [&](TestCheckpoint& self, bool) { writeCount(self, count); };
    EXPECT_TRUE(c.save(&streams));
    // The header written by the save still matches, since quiet keeps its target name between the
    // two runs.
    EXPECT_TRUE(c.restore(&streams));
    EXPECT_TRUE(quiet.log.definitions.empty());
    EXPECT_TRUE(quiet.log.events.empty());

    // With a null owner there is nobody to pass the lookup on to, so it gives null.
    TestCheckpoint orphan(nullptr);
    EXPECT_EQ(orphan.ObtainInterface("ksnapi.SKIV2", 0, nullptr), nullptr);
    orphan.body = [&](TestCheckpoint& self, bool) { writeCount(self, count); };
    // Replaces the "root" that quiet saved with the name board.cpu0, so the empty name found below
    // comes from this run.
    EXPECT_TRUE(orphan.save(&streams));
    EXPECT_NE(streams.files.at("root").find("\"component\" : \"\","), std::string::npos);
}

TEST(BaseCheckpoint, OpeningOutsideARunIsRefused) {
    Bench b;
    // No save or restore is running, so there is no result to fail and the exception reaches the
    // caller directly.
    EXPECT_THROW(b.checkpoint->open("root"), tq::JSONValue::SerializationException);
}

TEST(BaseCheckpoint, RuntimeErrorsOfTheBodyAreReported) {
    Bench b;
    b.checkpoint->body = [&](TestCheckpoint& c, bool) {
        writeCount(c, b.count);
        throw std::runtime_error("Couldn't open data stream");
    };
    EXPECT_FALSE(b.checkpoint->save(&b.streams));
    // The text of the exception is published after "Error: ", and the stream opened before the
    // throw is still written.
    EXPECT_EQ(b.events(),
              (std::vector<std::string>{"CHECKPOINT_SAVE_START",
                                        "CHECKPOINT_MESSAGE: Error: Couldn't open data stream",
                                        "CHECKPOINT_SAVE_END"}));
    EXPECT_EQ(b.streams.files.at("root"), kCountStream);
}

TEST(BaseCheckpoint, OtherThrowsPassThroughAndLeaveItIdle) {
    Bench b;
    b.checkpoint->body = [&](TestCheckpoint& c, bool) {
        writeCount(c, b.count);
        // An int is not derived from std::exception, so it stands for a throw that save does not
        // turn into a message.
        throw 42;
    };
    EXPECT_THROW(b.checkpoint->save(&b.streams), int);
    b.checkpoint->body = [&](TestCheckpoint& c, bool) { writeCount(c, b.count); };
    // Opens "root" again, which would be refused as already open if the aborted run had left its
    // streams behind.
    EXPECT_TRUE(b.checkpoint->save(&b.streams));
    EXPECT_EQ(b.streams.openHandles, 0);
}

namespace {

// Every field kind with values at the edges of their types, through text and back.
struct AllKinds {
    // The length is given because the text starts with a NUL, at which a plain C string would end.
    std::string s = std::string("\0bytes \"\\\n\x01\x7f\x80\xe9\xff", 13);
    bool b = true;
    // 0.1 and 1/3 have no exact binary form and need enough digits to come back unchanged. 3.0 is
    // a whole number, 2^64 and -1e19 lie outside the 64-bit integers, and 5e-324 is the smallest
    // positive double.
    std::vector<double> doubles = {
        0.1, 1.0 / 3.0, -2.5e-300, 1e300, 3.0, -0.5, 18446744073709551616.0, -1e19, 5e-324};
    int64_t i64 = INT64_MIN;
    int32_t i32 = INT32_MIN;
    int16_t i16 = INT16_MIN;
    int8_t i8 = INT8_MIN;
    uint64_t u64 = UINT64_MAX;
    uint32_t u32 = UINT32_MAX;
    uint16_t u16 = UINT16_MAX;
    uint8_t u8 = UINT8_MAX;

    void serialize(cp::SerializationInterface& v) {
        v.start_object("impl");
        v.field("s", s);
        v.field("b", b);
        // Goes in as the element count on save and comes back as the stream's count on restore.
        // The resize then changes nothing on save, and on restore makes the elements for the loop
        // to fill.
        uint64_t n = doubles.size();
        v.start_array("doubles", &n);
        doubles.resize(n);
        // Array elements have no name, hence the null.
        for (double& d : doubles) v.field(nullptr, d);
        v.end_array("doubles");
        v.field("i64", i64);
        v.field("i32", i32);
        v.field("i16", i16);
        v.field("i8", i8);
        v.field("u64", u64);
        v.field("u32", u32);
        v.field("u16", u16);
        v.field("u8", u8);
        // The quote and the newline in the name have to be escaped in the text and still match on
        // restore.
        v.field("odd \"name\"\n", u8);
        v.end_object("impl");
    }
};

}  // namespace

TEST(BaseCheckpoint, SaveThenRestoreGivesBackEveryValueKind) {
    FakeOwner owner;
    MemoryStreams streams;
    TestCheckpoint c(&owner);
    AllKinds saved;
    c.body = [&](TestCheckpoint& self, bool) { saved.serialize(self.open("root")); };
    ASSERT_TRUE(c.save(&streams));

    // Each member is set to something other than the saved value, so that one the restore skipped
    // would show.
    AllKinds restored;
    restored.s.clear();
    restored.b = false;
    restored.doubles.clear();
    restored.i64 = restored.i32 = restored.i16 = restored.i8 = 1;
    restored.u64 = restored.u32 = restored.u16 = restored.u8 = 1;
    c.body = [&](TestCheckpoint& self, bool) { restored.serialize(self.open("root")); };
    ASSERT_TRUE(c.restore(&streams)) << streams.files["root"];
    // A start and an end for each of the two runs, and no message among them.
    EXPECT_TRUE(owner.log.events.size() == 4u);

    EXPECT_EQ(restored.s, saved.s);
    EXPECT_EQ(restored.b, saved.b);
    ASSERT_EQ(restored.doubles.size(), saved.doubles.size());
    for (size_t n = 0; n < saved.doubles.size(); ++n) {
        // Compares exactly, without a tolerance, because the text form must not lose any bits.
        EXPECT_EQ(restored.doubles[n], saved.doubles[n]) << n;
    }
    EXPECT_EQ(restored.i64, saved.i64);
    EXPECT_EQ(restored.i32, saved.i32);
    EXPECT_EQ(restored.i16, saved.i16);
    EXPECT_EQ(restored.i8, saved.i8);
    EXPECT_EQ(restored.u64, saved.u64);
    EXPECT_EQ(restored.u32, saved.u32);
    EXPECT_EQ(restored.u16, saved.u16);
    EXPECT_EQ(restored.u8, saved.u8);
}
