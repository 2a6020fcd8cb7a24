// ctest-labels: threads
// Message framing over a connected loopback pair: reading and resynchronisation, sending in
// each format, registrations made over the connection, and requests a lost connection leaves.
#include "debug/orvi/transport/OrviRpcTexts.h"
#include "tests/orvi_transport/TransportTestSupport.h"

using namespace transporttest;

namespace {
// Built once on first use and shared by reference, so a test that alters the words works on a
// copy. Target 4 matters: runFeeds checks it on each delivered message.
const Words& goodRequest() {
    static const Words w = makeRequest("good", 4, 77);
    return w;
}

// Copies the bytes as they lie in memory, so the order is little-endian on a little-endian host;
// u64Frame writes its length field the same way. There le32(5) gives 05 00 00 00.
std::string le32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// One row of a reading test: the bytes a client sends after negotiating formats, and what must be
// seen once the server has been pumped. An empty log is a strict demand that nothing was printed,
// not a skipped check, and left tells a frame that was dropped (0) from one still waiting in the
// buffer.
struct Feed {
    std::string formats;
    std::string bytes;
    size_t delivered;  // messages delivered
    std::string log;   // a text the log must hold ("" for a quiet read)
    size_t left;       // bytes left unread
};

// Each row gets a fresh bench, so bytes or state left by one row can't help or spoil the next.
// ASSERT_TRUE returns from this helper alone: the remaining rows are skipped, but the calling test
// carries on.
void runFeeds(const std::vector<Feed>& feeds) {
    for (const Feed& f : feeds) {
        ServerBench bench;
        bench.connectWith(f.formats);
        ASSERT_TRUE(bench.adapter.isConnected());
        // Waits for the server's answer to the handshake. An HTTP connection gets none, so waiting
        // there would just use up the 500 ms.
        if (f.formats != "JsonRpcOverHttp")
            bench.pair.clientReceiveUntil([](const std::string& s) { return s.size() >= 10; }, 500);
        // Capturing starts after the handshake, so whatever connecting prints can't break the rows
        // that expect a quiet read.
        testing::internal::CaptureStdout();
        bench.feed(f.bytes);
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(bench.hub.count(), f.delivered) << f.bytes << "\n" << log;
        if (f.log.empty())
            EXPECT_EQ(log, "") << f.bytes;
        else
            EXPECT_NE(log.find(f.log), std::string::npos) << f.bytes << "\nlog: " << log;
        EXPECT_EQ(bench.pair.server->getNumberOfReceivedBytes(), f.left) << f.bytes;
        // Checks the content as well as the number: a message pieced together from the wrong
        // offset would hardly carry target 4.
        for (size_t i = 0; i < bench.hub.count(); ++i)
            EXPECT_EQ(getMessageTargetInstId(bench.hub.message(i).data()), 4u) << f.bytes;
        EXPECT_TRUE(bench.adapter.isConnected()) << "a broken frame never ends the connection";
    }
}

// Builds the response a callee would send for the request id. The caller's instance is taken from
// the id itself: makeRequestId(2, 1) is 8589934593, which is 2 in the upper 32 bits and 1 in the
// lower, so the response goes to instance 2.
Words responseWords(uint64_t id, const OrviValue& result) {
    OrviU64JsonWriter w;
    size_t h = w.beginResponse(callerInstIdOfRequestId(id));
    w.setResponseRequestId(h, id);
    w.setResult(h, result);
    w.endResponse(h);
    return w.words();
}
}  // namespace

// The negotiated format governs what the adapter sends, not what it accepts. Each row mixes the
// two framings in one burst, so the reader has to choose by the prefix of each frame, and the
// switch must leave no byte over.
TEST(OrviRpcFraming, BothOrviFramingsAreReadWhateverWasNegotiated) {
    const std::string json = jsonOf(goodRequest());
    runFeeds({
        {"OrviU64Json", u64Frame(goodRequest()) + jsonFrame(json), 2, "", 0},
        {"OrviJson", jsonFrame(json) + u64Frame(goodRequest()) + u64Frame(goodRequest()), 3, "", 0},
    });
}

// Apart from the first row, each puts a good frame behind the damage, and delivered == 1 shows
// that the reader found it again. Three bytes survive a buffer without a prefix because up to
// three trailing bytes could be the start of a split "Orvi": 25 - 3 = 22 skipped. The log texts
// also pin how far one skip goes: 8 + 30 = 38 bytes for the unknown prefix, but 4 where another
// "Orvi" follows directly.
TEST(OrviRpcFraming, ResynchronisesAfterGarbage) {
    const std::string frame = u64Frame(goodRequest());
    // A copy, since goodRequest() is shared by all the tests here. The frame's own length field
    // stays right, so it is the message header alone that disagrees.
    Words shortHeader = goodRequest();
    shortHeader[0] += 1;  // claims one word more than the frame holds
    Words oddBytes = goodRequest();
    // Among the last rows, a length of 12 is no whole number of 64-bit words, and the kNull words
    // are framed correctly but are no message. Both frames are consumed whole, so the good one
    // behind them is still read.
    runFeeds({
        // Without any "Orvi" all but the last three bytes go.
        {"OrviU64Json", std::string(25, 'x'), 0,
         "Skipping 22 bytes of received garbage. Re-syncing.\n", 3},
        {"OrviU64Json", "garbage" + frame, 1, "Skipping 7 bytes of received garbage", 0},
        // "Orvi" with an unknown prefix, and "OrviCbor:", must not stall the reader.
        {"OrviU64Json", "OrviXYZ:" + std::string(30, '-') + frame, 1, "Skipping 38 bytes", 0},
        {"OrviU64Json", "OrviOrviOrviOrviOrviOrvi" + frame, 1, "Skipping 4 bytes", 0},
        {"OrviU64Json", "OrviCbor:" + le32(5) + "12345\n" + frame, 1, "Skipping", 0},
        // Implausible lengths lose nine bytes, then the rest is garbage up to the next frame.
        {"OrviU64Json", "OrviU64Json:" + le32(0x10400001) + std::string(8, 'z') + frame, 1,
         "Received message of with implausible size (272629761). Ignoring.\n", 0},
        {"OrviU64Json", "OrviJson:99999999999:" + std::string(5, 'z') + frame, 1,
         "implausible size", 0},
        {"OrviU64Json", "OrviJson:abc:" + std::string(10, 'z') + frame, 1,
         "OrviTcpServer::handleIncomingMessagesFromClient(): Parse error in parsing length of "
         "OrviJson message.\n",
         0},
        // A frame without its trailing LF is dropped whole; the next one is read.
        {"OrviU64Json", u64Frame(goodRequest(), ~0u, 'X') + frame, 1,
         "OrviU64Json: Missing trailing LF after message.\n", 0},
        {"OrviU64Json", "OrviJson:5:{}{}{X" + frame, 1,
         "OrviJson: Missing trailing LF after message.\n", 0},
        {"OrviU64Json", jsonFrame("{{{{ not json") + frame, 1,
         "OrviJson: Error while parsing JSON:\n", 0},
        // Lengths that disagree with the message header are not read beyond the frame.
        {"OrviU64Json", u64Frame(shortHeader) + frame, 1, "Ignoring malformatted message.\n", 0},
        {"OrviU64Json", "OrviU64Json:" + le32(12) + std::string(12, '\0') + "\n" + frame, 1,
         "Ignoring malformatted message.\n", 0},
        {"OrviU64Json", u64Frame(Words{u64json::kNull, 0, 0}) + frame, 1,
         "Ignoring malformatted message.\n", 0},
    });
}

// The whole frame is 14 bytes ("OrviJson:" 9, "2:" 2, "{}" 2, LF 1), yet alone it stays in the
// buffer without a log line. It is looked at once more bytes follow, which is why the same frame
// appears twice with different results.
TEST(OrviRpcFraming, ShortFramesWaitForMoreData) {
    runFeeds({{"OrviU64Json", "OrviJson:2:{}\n", 0, "", 14}});
    // With more data behind it the short frame is read (and refused: no message).
    runFeeds({{"OrviU64Json", "OrviJson:2:{}\n" + u64Frame(goodRequest()), 1,
               "Ignoring malformatted message.", 0}});
    // A frame that is not complete yet stays.
    std::string frame = u64Frame(goodRequest());
    // Just the trailing LF is held back. The reader must neither deliver the message early nor
    // consume part of it, so all the bytes sent are still there.
    runFeeds({{"OrviU64Json", frame.substr(0, frame.size() - 1), 0, "", frame.size() - 1}});
}

TEST(OrviRpcFraming, ABurstOfSmallFramesIsReadWholeOrAPassAtATime) {
    // Far more small frames than one look at the buffer takes in, all received before reading.
    std::string burst;
    // Also serves as the running part of the request ids: the frames carry 1 to count in order, so
    // the id of the last message delivered shows whether the order held and nothing was lost at
    // the end.
    size_t count = 0;
    while (burst.size() < 3 * kReadWindowBytes / 2)
        burst += u64Frame(makeRequest("good", 4, makeRequestId(2, ++count)));
    struct Case {
        size_t perPass;  // 0: no budget
        size_t firstRead;
    };
    // Without a budget one call must read the whole burst, although it is one and a half times the
    // read window. With a budget of 16 the first call must stop at exactly 16 and leave the rest
    // buffered.
    for (const Case& k : {Case{0, count}, Case{16, 16}}) {
        ServerBench bench;
        bench.connectWith("OrviU64Json");
        ASSERT_TRUE(bench.adapter.isConnected());
        bench.adapter.setMessagesPerPass(k.perPass);
        bench.pair.clientSend(burst);
        // Moves the burst into the server's receive buffer without calling the adapter.
        // bench.pump() would not do here, as it also reads messages and would spoil the count of
        // the first pass.
        for (int i = 0; i < 500 && bench.pair.server->getNumberOfReceivedBytes() < burst.size();
             ++i) {
            bench.pair.server->sendReceive();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(bench.pair.server->getNumberOfReceivedBytes(), burst.size());
        bench.adapter.handleIncomingMessages();
        EXPECT_EQ(bench.hub.count(), k.firstRead) << "per pass " << k.perPass;
        // What tells a worker to come back: the remaining frames are already in the buffer, so the
        // socket need not signal again for them. The loop below relies on it, and its bound of
        // count passes keeps a reader that makes no progress from hanging the test.
        EXPECT_EQ(bench.adapter.hasUnreadMessages(), k.firstRead < count);
        // Pass by pass, every frame arrives once, in order.
        for (size_t i = 0; i < count && bench.adapter.hasUnreadMessages(); ++i)
            bench.adapter.handleIncomingMessages();
        ASSERT_EQ(bench.hub.count(), count);
        EXPECT_EQ(getMessageRequestId(bench.hub.message(count - 1).data()),
                  makeRequestId(2, count));
        EXPECT_EQ(bench.pair.server->getNumberOfReceivedBytes(), 0u);
    }
}

// These are requests whose end is known, so even a refused one is skipped by its Content-Length
// and the connection stays open, as runFeeds checks. That holds for the foreign Origin (nothing
// delivered, nothing left) and for the 404 response, whose nine bytes of body are logged rather
// than delivered.
TEST(OrviRpcFraming, HttpReading) {
    const std::string body = jsonOf(goodRequest());
    // Content-Length is computed from b, so the rows differ in the start line and the extra header
    // lines alone. Cutting the result at 80 bytes leaves a complete header (75 bytes with a
    // two-digit length) and the first few bytes of the body, so the reader knows the length and
    // waits with all 80 bytes kept.
    auto post = [&](const std::string& start, const std::string& extra, const std::string& b) {
        return start + "\r\nContent-Type: application/json-rpc\r\n" + extra +
               "Content-Length: " + std::to_string(b.size()) + "\r\n\r\n" + b;
    };
    runFeeds({
        {"JsonRpcOverHttp",
         post("POST / HTTP/1.1", "", body) + post("POST /other HTTP/1.0", "", body), 2, "", 0},
        {"JsonRpcOverHttp", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nno such x", 0,
         "Receive HTTP error code 404 Not Found\nMessage: no such x", 0},
        // Header names in any case; empty lines between requests.
        {"JsonRpcOverHttp",
         "POST / HTTP/1.1\r\ncontent-LENGTH: " + std::to_string(body.size()) + "\r\n\r\n" + body +
             "\r\n" + post("POST / HTTP/1.1", "", body),
         2, "", 0},
        {"JsonRpcOverHttp", post("POST / HTTP/1.1", "", body).substr(0, 80), 0,
         "OrviTcpServer::handleIncomingMessagesFromClient(): Waiting for full content.\n", 80},
        {"JsonRpcOverHttp", post("POST / HTTP/1.1", "Origin: http://evil.example\r\n", body), 0,
         "foreign Origin or Host", 0},
    });
}

// A request whose end the server cannot tell is answered with an error, and the connection
// ends: nothing after it is read, so no part of a body is ever taken for a request.
TEST(OrviRpcFraming, HttpRequestsWhoseEndCannotBeToldEndTheConnection) {
    const std::string body = jsonOf(goodRequest());
    // A faultless request placed behind nearly all the broken ones. If the reader tried to
    // resynchronise as it does for the Orvi framings, this one would be delivered and the count
    // would no longer be 0.
    const std::string next =
        "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // The length is unusable in a different way in each of the later rows: too large, not a
    // number, a space before the colon, two values that differ, or replaced by chunked encoding.
    // The size alone is answered with 413, the others with 400.
    struct Case {
        std::string bytes;
        std::string log;
        std::string status;
    } cases[] = {
        {std::string(30, 'g'), "Parse error in parsing HTTP header.\n", "400"},
        {"junk" + next, "Parse error in parsing HTTP header.\n", "400"},
        {"POST /\r\n\r\n" + next, "Parse error in parsing HTTP header.\n", "400"},
        {"POST / HTTP/1.1\r\nContent-Length: 999999999\r\n\r\n" + next,
         "implausible size (999999999)", "413"},
        {"POST / HTTP/1.1\r\nContent-Length: 5x\r\n\r\n" + next, "Parse error", "400"},
        {"POST / HTTP/1.1\r\nContent-Length : 5\r\n\r\n" + next, "Parse error", "400"},
        {"POST / HTTP/1.1\r\nContent-Length: 5\r\ncontent-length: 6\r\n\r\n" + next, "Parse error",
         "400"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + next, "Parse error", "400"},
    };
    for (const Case& c : cases) {
        ServerBench bench;
        bench.connectWith("JsonRpcOverHttp");
        ASSERT_TRUE(bench.adapter.isConnected());
        testing::internal::CaptureStdout();
        bench.feed(c.bytes);
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(bench.hub.count(), 0u) << c.bytes << "\n" << log;
        EXPECT_NE(log.find(c.log), std::string::npos) << c.bytes << "\nlog: " << log;
        // The adapter has queued its answer and is winding down. The bytes behind the bad request
        // are already gone at this point, not merely left unread.
        EXPECT_TRUE(bench.adapter.isEnding()) << c.bytes;
        EXPECT_EQ(bench.pair.server->getNumberOfReceivedBytes(), 0u) << c.bytes;
        // More arriving now is dropped unread.
        bench.feed(next);
        EXPECT_EQ(bench.hub.count(), 0u) << c.bytes;
        EXPECT_EQ(bench.pair.server->getNumberOfReceivedBytes(), 0u) << c.bytes;
        // The peer reads the answer, then the end of the stream.
        const std::string answer = bench.pair.clientReceiveUntilClosed();
        EXPECT_FALSE(bench.pair.client.isConnected()) << c.bytes;
        // Compares the start of the status line: "HTTP/1.1 " is 9 characters, the code 3 and the
        // space 1, which makes 13.
        EXPECT_EQ(answer.compare(0, 13, "HTTP/1.1 " + c.status + " "), 0) << c.bytes << "\n"
                                                                          << answer;
        EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
        // The id is null because no request could be read from which to take one, as JSON-RPC
        // prescribes for such errors.
        EXPECT_NE(answer.find("\"id\":null,\"error\""), std::string::npos) << answer;
    }
}

// The three messages cover what the adapter has to tell apart when sending: a request with an id,
// a notification (id 0, so makeRequest sets none) and a response. Over HTTP the first two go out
// as POST requests and the third as a 200 response.
TEST(OrviRpcFraming, SendingInEachFormat) {
    const Words request = makeRequest("event", 9, makeRequestId(3, 1));
    const Words notification = makeRequest("note", 9, 0);
    const Words response = responseWords(makeRequestId(5, 2), OrviValue::fromString("ok"));
    struct Case {
        std::string formats;
        std::string expected;
    } cases[] = {
        {"OrviU64Json", u64Frame(request) + u64Frame(notification) + u64Frame(response)},
        {"OrviJson", jsonFrame(jsonOf(request)) + jsonFrame(jsonOf(notification)) +
                         jsonFrame(jsonOf(response))},
        {"JsonRpcOverHttp",
         "POST / HTTP/1.1\r\nAccept: application/json-rpc\r\nContent-Type: "
         "application/json-rpc\r\nContent-Length: " +
             std::to_string(jsonOf(request).size()) + "\r\n\r\n" + jsonOf(request) +
             "POST / HTTP/1.1\r\nAccept: application/json-rpc\r\nContent-Type: "
             "application/json-rpc\r\nContent-Length: " +
             std::to_string(jsonOf(notification).size()) + "\r\n\r\n" + jsonOf(notification) +
             "HTTP/1.1 200 OK\r\nContent-Type: application/json-rpc\r\nContent-Length: " +
             std::to_string(jsonOf(response).size()) + "\r\n\r\n" + jsonOf(response)},
    };
    for (const Case& c : cases) {
        ServerBench bench;
        bench.connectWith(c.formats);
        // With HTTP the greeting is empty, so the wait below ends at once and nothing is consumed.
        // In the other formats it must be removed first, or it would stand in front of the
        // expected frames.
        std::string greeting = c.formats == "JsonRpcOverHttp" ? "" : rpctext::kConnectAnswer;
        bench.pair.clientReceiveUntil(
            [&](const std::string& s) { return s.size() >= greeting.size(); }, 500);
        bench.pair.client.consumeReceivedData(greeting.size());
        // Nothing pumps the server after these calls, so the test counts on the adapter getting
        // the bytes out itself.
        bench.adapter.orviHandleMessage(request.data());
        bench.adapter.orviHandleMessage(notification.data());
        bench.adapter.orviHandleMessage(response.data());
        EXPECT_EQ(bench.adapter.pendingRequestCount(), 1u)
            << "only the request waits for an answer";
        // Waits for at least the expected size but compares the whole buffer, so surplus bytes
        // that have arrived fail the test too.
        EXPECT_EQ(bench.pair.clientReceiveUntil(
                      [&](const std::string& s) { return s.size() >= c.expected.size(); }),
                  c.expected)
            << c.formats;
    }
}

// A client can't choose the channel its instance is registered on: the adapter puts in the id it
// got from registerChannel (42 from RecordingConnection) on the way to the receiver. The same
// request also carries the switch for how big integers are sent back.
TEST(OrviRpcFraming, RegistrationsAreBoundToTheConnectionsChannel) {
    auto registration = [](bool withChannel,
                           const std::function<void(OrviU64JsonWriterScope&)>& more) {
        return makeRequest("instanceRegistry_registerInstance", 0, makeRequestId(0, 3),
                           [&](OrviU64JsonWriterScope& p) {
                               p.addMember(OrviU64JsonKey("instName"),
                                           std::string("client.debugger"));
                               // 7 stands for a channel id the client made up. It must arrive as
                               // 42, and a registration without the member must get 42 as well.
                               if (withChannel)
                                   p.addMember(OrviU64JsonKey("channelId"), uint64_t(7));
                               if (more) more(p);
                           });
    };
    // Lists the parameters as name=value texts in the order they were written, so the tests see
    // order and duplicates too. Reading starts behind the first three words and one string, which
    // come before the parameters object.
    auto names = [](const Words& w) {
        std::vector<std::string> out;
        std::string name;
        OrviValue value;
        OrviU64JsonReader reader(w.data() + 3, w.data() + w.size());
        reader.readString();
        OrviU64JsonObjectReader o = reader.openObject();
        while (o.nextMember(name, value)) {
            OrviU64JsonWriter v;
            v.writeValue(value);
            out.push_back(name + "=" + jsonOf(v.words()));
        }
        return out;
    };
    ServerBench bench;
    bench.connectWith("OrviJson");
    bench.feed(u64Frame(registration(
        true, [](OrviU64JsonWriterScope& p) { p.addMember(OrviU64JsonKey("uniquify"), true); })));
    ASSERT_EQ(bench.hub.count(), 1u);
    bench.feed(u64Frame(registration(false, {})));
    ASSERT_EQ(bench.hub.count(), 2u) << bench.pair.server->getNumberOfReceivedBytes();
    // The id is replaced where it stood, ahead of uniquify, and not appended a second time. instId
    // is in the list although registration() doesn't add it.
    EXPECT_EQ(names(bench.hub.message(0)),
              (std::vector<std::string>{"instId=0", "instName=\"client.debugger\"", "channelId=42",
                                        "uniquify=true"}));
    EXPECT_EQ(
        names(bench.hub.message(1)),
        (std::vector<std::string>{"instId=0", "instName=\"client.debugger\"", "channelId=42"}));
    // Rewriting the parameters must keep the request id, or the client could not match the answer
    // to its registration.
    EXPECT_EQ(getMessageRequestId(bench.hub.message(1).data()), makeRequestId(0, 3));

    // Big integers as split objects once the peer asks for them, and plain again when it stops.
    const Words big = responseWords(makeRequestId(2, 1), OrviValue::fromU64(uint64_t(1) << 32));
    // The handshake answer is still in the client's buffer, as it was not read before. It has to
    // go before the exact comparisons below.
    bench.pair.clientReceiveUntil([](const std::string& s) { return s.size() >= 10; }, 300);
    bench.pair.client.consumeReceivedData(bench.pair.client.getNumberOfReceivedBytes());
    std::string expectedPlain =
        jsonFrame("{\"jsonrpc\":\"2.0\",\"id\":8589934593,\"result\":4294967296}");
    // Each value is split into its upper and lower 32 bits: the id 8589934593 becomes 2 and 1, the
    // result 4294967296 becomes 1 and 0. The id is converted as well as the result.
    std::string expectedSplit = jsonFrame(
        "{\"jsonrpc\":\"2.0\",\"id\":{\"__OrviU64H\":2,\"__Orvi64L\":1},\"result\":{\"__OrviU64H\":"
        "1,"
        "\"__Orvi64L\":0}}");
    // The order counts: on by boolean, off by 0, on again by 1. Each step has to change the state
    // the one before left, and the last leaves the switch on for the check at the end.
    struct Step {
        std::function<void(OrviU64JsonWriterScope&)> set;
        std::string expected;
    } steps[] = {
        {[](OrviU64JsonWriterScope& p) {
             p.addMember(OrviU64JsonKey("__sendIntegersAsObjects"), true);
         },
         expectedSplit},
        {[](OrviU64JsonWriterScope& p) {
             p.addMember(OrviU64JsonKey("__sendIntegersAsObjects"), uint64_t(0));
         },
         expectedPlain},
        {[](OrviU64JsonWriterScope& p) {
             p.addMember(OrviU64JsonKey("__sendIntegersAsObjects"), uint64_t(1));
         },
         expectedSplit},
    };
    for (const Step& s : steps) {
        bench.feed(u64Frame(registration(true, s.set)));
        // The hub has no answerer, so the registrations produce no replies and this response is
        // all the client receives in a step.
        bench.adapter.orviHandleMessage(big.data());
        std::string got = bench.pair.clientReceiveUntil(
            [&](const std::string& r) { return r.size() >= s.expected.size(); });
        EXPECT_EQ(got, s.expected);
        bench.pair.client.consumeReceivedData(got.size());
    }
    // A value that is neither boolean nor 0 or 1: reported, dropped, switch unchanged.
    size_t before = bench.hub.count();
    testing::internal::CaptureStdout();
    bench.feed(u64Frame(registration(true, [](OrviU64JsonWriterScope& p) {
        p.addMember(OrviU64JsonKey("__sendIntegersAsObjects"), uint64_t(5));
    })));
    std::string log = testing::internal::GetCapturedStdout();
    // The whole registration is dropped, not just the member with the bad value.
    EXPECT_EQ(bench.hub.count(), before);
    EXPECT_NE(log.find("orviLogError: test OrviRpcAdapterTcp::handleIncomingMessage(): "),
              std::string::npos)
        << log;
    // Still on from the third step, so the refused 5 did not switch it off.
    EXPECT_TRUE(bench.adapter.getSendIntegersAsObjects());
}

// Each request sent must get exactly one response, whether from the peer or, after a loss, from
// the adapter. Both arrive at the hub in the same way, so the callers there need no separate path
// for a lost connection.
TEST(OrviRpcFraming, OpenRequestsAreAnsweredOnceWhenTheConnectionIsLost) {
    ServerBench bench;
    bench.connectWith("OrviU64Json");
    const uint64_t answered = makeRequestId(6, 1), open = makeRequestId(6, 2);
    bench.adapter.orviHandleMessage(makeRequest("a", 9, answered).data());
    bench.adapter.orviHandleMessage(makeRequest("b", 9, open).data());
    bench.adapter.orviHandleMessage(makeRequest("note", 9, 0).data());
    // The notification has no id and expects no answer, so it is not counted and must get no error
    // later.
    EXPECT_EQ(bench.adapter.pendingRequestCount(), 2u);
    // The peer's answer takes the request off the pending list, which is why the loss below
    // reports the second one alone.
    bench.feed(u64Frame(responseWords(answered, OrviValue::fromBool(true))));
    EXPECT_EQ(bench.adapter.pendingRequestCount(), 1u);
    ASSERT_EQ(bench.hub.count(), 1u);

    bench.pair.client.close();
    // The close is noticed by pumping the server's socket; until then it still counts as
    // connected.
    ASSERT_TRUE(bench.pumpUntil([&] { return !bench.pair.server->isConnected(); }));
    bench.adapter.failPendingRequests();
    // The second call must find nothing left: a request answered twice would raise the count below
    // to 3.
    bench.adapter.failPendingRequests();
    ASSERT_EQ(bench.hub.count(), 2u);
    Words lost = bench.hub.message(1);
    OrviParsedResponse r(lost.data(), lost.data() + lost.size());
    EXPECT_EQ(r.getRequestId(), open);
    EXPECT_EQ(r.getCallerInstId(), 6u);
    OrviErrorCode code;
    std::string message;
    EXPECT_FALSE(r.readError(code, message));  // no data
    EXPECT_EQ(code, E_not_connected);
    EXPECT_EQ(message, "Connection lost while waiting for a response");

    // A request handed over now is answered at once, locally.
    bench.adapter.orviHandleMessage(makeRequest("late", 9, makeRequestId(6, 3)).data());
    // No pump comes before this check: the error is delivered within orviHandleMessage. The
    // request never stays pending, as nothing would come to remove it.
    ASSERT_EQ(bench.hub.count(), 3u);
    Words local = bench.hub.message(2);
    OrviParsedResponse l(local.data(), local.data() + local.size());
    EXPECT_EQ(l.getRequestId(), makeRequestId(6, 3));
    l.readError(code, message);
    EXPECT_EQ(code, E_not_connected);
    EXPECT_EQ(message, "Orvi client disconnected from server.");
    EXPECT_EQ(bench.adapter.pendingRequestCount(), 0u);
}

// An exception from the receiver must cost one message at most. It may not leave
// handleIncomingMessages, where it would stop the reading of the frames behind it.
TEST(OrviRpcFraming, ReceiverFailuresAreReportedAndReadingGoesOn) {
    struct Throwing : OrviInterface {
        OrviErrorCode orviHandleMessage(const uint64_t*) override {
            ++calls;
            throw OrviInternalError("Invalid channelId");
        }
        void* obtainInterface(uint64_t, const std::string&) override { return nullptr; }
        int calls = 0;
    };
    // An adapter whose receiver throws, as routing does for a channel removed meanwhile.
    Throwing thrower;
    // The adapter delivers to what getOrviInterface() returns, so overriding it is enough to put
    // the throwing receiver in place of the recording one.
    struct Redirect : RecordingConnection {
        OrviInterface* to = nullptr;
        OrviInterface* getOrviInterface() override { return to; }
    } redirect;
    redirect.to = &thrower;
    // Set up by hand because ServerBench has a fixed hub. The adapter is declared last and so
    // destroyed first, while the socket, set and receiver it was attached to still exist.
    LoopbackPair pair;
    OrviTcpSocketSet set(pair.logger, 0);
    OrviRpcAdapterTcp adapter(pair.logger);
    ASSERT_EQ(adapter.attachAsServer(pair.server.get(), &set, &redirect, 0), E_ok);
    // The handshake and both frames go out together, so the frames are already buffered when the
    // connection is established and must not be lost with the handshake text.
    pair.clientSend("CONNECT / OrviRpc/1.0\r\nSupported-Formats: OrviU64Json\r\n\r\n" +
                    u64Frame(goodRequest()) + u64Frame(goodRequest()));
    // The server receives just once below, so the bytes need time to cross the loopback first.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    testing::internal::CaptureStdout();
    pair.server->sendReceive();
    adapter.tryToEstablishConnectionFromServerSide();
    adapter.handleIncomingMessages();
    std::string log = testing::internal::GetCapturedStdout();
    // Two calls show that the second frame was still read after the first had thrown.
    EXPECT_EQ(thrower.calls, 2);
    EXPECT_NE(log.find("Invalid channelId"), std::string::npos) << log;
    EXPECT_TRUE(adapter.isConnected());
}
