// The image add-ons: loads through the model's loader and raw into memory, the pull protocol
// against a real client-side file server, and the recorded meta information.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "debug/orvi/services/OrviCallerLocality.h"
#include "debug/orvi/services/OrviInstanceImage.h"
#include "tests/orvi_services/ServiceTestHost.h"

using namespace orvi::r0master;
using orvi::r0master::test::Answer;
using orvi::r0master::test::SentMessage;
using orvi::r0master::test::storeTestResponse;
using orvi::r0master::test::TestServiceHost;

namespace {

constexpr uint64_t kOrviInstanceImageClient = 9;

std::string tempFile(const std::string& name, size_t size) {
    std::string path = "/tmp/qn_image_" + std::to_string(getpid()) + "_" + name;
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < size; ++i) out.put(char(i * 7 + 1));
    return path;
}

// Params of a sent request without its leading instId member.
std::string paramsWithoutInstId(const SentMessage& m) {
    std::string p = m.params();
    size_t comma = p.find(',');
    return comma == std::string::npos ? "{}" : "{" + p.substr(comma + 1);
}

class ImageBench : public ::testing::Test {
  protected:
    void SetUp() override {
        image.setLoadFileDelegate(
            ImageLoadFileDelegate::bind<ImageBench, &ImageBench::onLoadFile>(this));
        image.setLoadDataDelegate(
            ImageLoadDataDelegate::bind<ImageBench, &ImageBench::onLoadData>(this));
        // The target's own memory_write and the client's image_loadDataRead.
        host.respond = [this](const SentMessage& m, OrviRequest& r) {
            calls.push_back(m.method() + " " + paramsWithoutInstId(m));
            if (m.method() == "memory_write") {
                storeTestResponse(r, memoryCode, "memory says no", memoryResult);
            } else if (m.method() == "image_loadDataRead") {
                Answer a = client.call("image_loadDataRead", paramsWithoutInstId(m));
                if (a.isError)
                    storeTestResponse(r, a.code, a.message);
                else
                    storeTestResponse(r, E_ok, "",
                                      chunkOverride.empty() ? a.json() : chunkOverride);
            }
        };
    }
    void TearDown() override {
        for (const std::string& p : files) std::remove(p.c_str());
    }
    OrviErrorCode onLoadFile(const std::string& path) {
        loadedFiles.push_back(path);
        return loaderCode;
    }
    OrviErrorCode onLoadData(const std::vector<uint64_t>& words, uint64_t size) {
        loadedWords = words;
        loadedSize = size;
        return loaderCode;
    }
    uint64_t open(const std::string& name, size_t size) {
        files.push_back(tempFile(name, size));
        return clientSide.openImage(files.back());
    }
    std::vector<std::string> methods() const {
        std::vector<std::string> out;
        for (const std::string& c : calls) out.push_back(c.substr(0, c.find(' ')));
        return out;
    }

    TestServiceHost host;
    TestServiceHost client;
    OrviInstanceImage image{&host};
    OrviInstanceImage_Callback clientSide{&client};
    std::vector<std::string> files;
    std::vector<std::string> calls;
    std::vector<std::string> loadedFiles;
    std::vector<uint64_t> loadedWords;
    uint64_t loadedSize = 0;
    OrviErrorCode loaderCode = E_ok;
    OrviErrorCode memoryCode = E_ok;
    std::string memoryResult = "{}";
    std::string chunkOverride;
};

TEST_F(ImageBench, RegistersItsFunctions) {
    EXPECT_EQ(host.order,
              (std::vector<std::string>{"image_loadFile", "image_loadData", "image_getMetaInfoList",
                                        "image_clearMetaInfoList", "image_loadDataPull"}));
    EXPECT_EQ(host.owners["image_loadFile"], "OrviInstanceImage");
    EXPECT_EQ(client.owners["image_loadDataRead"], "OrviInstanceImage_Callback");
}

TEST_F(ImageBench, LoadDataChecksSizesAndRawArguments) {
    struct Case {
        const char* params;
        const char* answer;
    } cases[] = {
        {"{data:[1],size:9}", "error 0xE102: The length of data is always floor((size+7)/8)"},
        {"{data:[1,2,3],size:9}", "error 0xE102: The length of data is always floor((size+7)/8)"},
        {"{data:[1,2],size:9,rawAddr:16}",
         "error 0xE11A: Both rawAddr and rawSpaceId must be specified"},
        {"{data:[1,2],size:9,rawSpaceId:0}",
         "error 0xE11A: Both rawAddr and rawSpaceId must be specified"},
        {"{size:9}", "error 0xE11A: Missing mandatory argument."},
        {"{data:[1,2],size:9,path:'a.elf'}", "null"},
        {"{data:[],size:0,rawAddr:16,rawSpaceId:0}", "null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host.call("image_loadData", c.params, kOrviInstanceImageClient).json(), c.answer)
            << c.params;
    EXPECT_EQ(loadedSize, 9u);
    EXPECT_EQ(loadedWords, (std::vector<uint64_t>{1, 2}));
    EXPECT_TRUE(calls.empty()) << "a raw load of 0 bytes writes nothing";
    EXPECT_EQ(host.call("image_getMetaInfoList").json(),
              "[{\"path\":\"a.elf\",\"instanceSideFile\":false,\"instId\":9},"
              "{\"path\":\"\",\"instanceSideFile\":false,\"instId\":9,\"rawAddr\":16,"
              "\"rawSpaceId\":0}]");
    EXPECT_EQ(host.call("image_clearMetaInfoList").json(), "null");
    EXPECT_EQ(host.call("image_getMetaInfoList").json(), "[]");
}

TEST_F(ImageBench, RawWritesGoThroughMemoryWrite) {
    EXPECT_EQ(host.call("image_loadData",
                        "{data:[0x0807060504030201,9],size:9,rawAddr:0x100,rawSpaceId:2}",
                        kOrviInstanceImageClient)
                  .json(),
              "null");
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "memory_write {\"spaceId\":2,\"address\":256,\"byteWidth\":1,\"count\":9,"
                         "\"data\":[578437695752307201,9]}"}));
    memoryCode = E_unknown_memory_space_id;
    EXPECT_EQ(host.call("image_loadData", "{data:[1],size:1,rawAddr:0,rawSpaceId:7}").error(),
              "error 0xE103: Failed to write memory");
    memoryCode = E_ok;
    memoryResult = "{error:[0x100]}";
    EXPECT_EQ(host.call("image_loadData", "{data:[1],size:1,rawAddr:0,rawSpaceId:0}").error(),
              "error 0xE102: Failed to write all the data in memory");
    // A raw load whose write failed is not recorded; no loader runs.
    EXPECT_EQ(image.getMetaInfoList().size(), 1u);
    EXPECT_TRUE(loadedWords.empty());
}

TEST_F(ImageBench, LoaderFailuresAreNotRecorded) {
    loaderCode = E_image_format_error;
    EXPECT_EQ(host.call("image_loadFile", "{path:'/x/app.elf'}").error(),
              "error 0xE118: Failed to load image from file '/x/app.elf'");
    EXPECT_EQ(host.call("image_loadData", "{data:[1],size:1}").error(),
              "error 0xE118: Failed to load image from data");
    EXPECT_EQ(host.stateChanges, 2);
    EXPECT_TRUE(image.getMetaInfoList().empty());

    OrviInstanceImage bare(nullptr);
    TestServiceHost other;
    bare.attachTo(other);
    EXPECT_EQ(other.call("image_loadFile", "{path:'p'}").error(),
              "error 0xE13B: Failed to load image from file 'p'");
    EXPECT_EQ(other.call("image_getMetaInfoList").json(), "[]");

    loaderCode = E_ok;
    EXPECT_EQ(host.call("image_loadFile", "{path:'/x/app.elf'}", kOrviInstanceImageClient).json(),
              "null");
    EXPECT_EQ(host.call("image_getMetaInfoList").json(),
              "[{\"path\":\"/x/app.elf\",\"instanceSideFile\":true,\"instId\":9}]");
}

TEST_F(ImageBench, LoadFileRawReadsTheWholeFile) {
    files.push_back(tempFile("raw", 10));
    std::string params = "{path:'" + files.back() + "',rawAddr:0,rawSpaceId:1}";
    EXPECT_EQ(host.call("image_loadFile", params, kOrviInstanceImageClient).json(), "null");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find("\"count\":10"), std::string::npos) << calls[0];
    std::string missing = "/nonexistent/qn_image.bin";
    EXPECT_EQ(
        host.call("image_loadFile", "{path:'" + missing + "',rawAddr:0,rawSpaceId:1}").error(),
        "error 0xE119: Failed to read file '" + missing + "'");
    EXPECT_EQ(image.getMetaInfoList().size(), 1u);
}

bool everyCallerIsRemote(uint64_t) { return true; }

TEST_F(ImageBench, RemoteClientsMayNotLoadHostFiles) {
    files.push_back(tempFile("remote", 4));
    OrviRemoteCallerCheck previous = setOrviRemoteCallerCheck(&everyCallerIsRemote);
    Answer raw = host.call("image_loadFile", "{path:'" + files.back() + "',rawAddr:0,rawSpaceId:1}",
                           kOrviInstanceImageClient);
    Answer loader =
        host.call("image_loadFile", "{path:'" + files.back() + "'}", kOrviInstanceImageClient);
    // Bytes the client sends itself are fine.
    Answer data = host.call("image_loadData", "{data:[1],size:1}", kOrviInstanceImageClient);
    setOrviRemoteCallerCheck(previous);
    EXPECT_EQ(raw.error(),
              "error 0xE119: Loading a file of this host is not allowed for a remote client");
    EXPECT_EQ(loader.error(), raw.error());
    EXPECT_FALSE(data.isError);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(loadedFiles.empty());
}

TEST_F(ImageBench, PullMovesTheImageInChunks) {
    struct Case {
        size_t size;
        std::vector<std::string> reads;
    } cases[] = {
        {10,
         {"{\"tag\":T,\"position\":0,\"size\":1048576}",
          "{\"tag\":T,\"position\":0,\"size\":0,\"end\":true}"}},
        {1048576,
         {"{\"tag\":T,\"position\":0,\"size\":1048576}",
          "{\"tag\":T,\"position\":1048576,\"size\":1048576}",
          "{\"tag\":T,\"position\":0,\"size\":0,\"end\":true}"}},
        {1048576 + 3,
         {"{\"tag\":T,\"position\":0,\"size\":1048576}",
          "{\"tag\":T,\"position\":1048576,\"size\":1048576}",
          "{\"tag\":T,\"position\":0,\"size\":0,\"end\":true}"}},
    };
    for (const Case& c : cases) {
        calls.clear();
        uint64_t tag = open(std::to_string(c.size), c.size);
        ASSERT_NE(tag, OrviInstanceImage_Callback::kNoTag);
        EXPECT_EQ(host.call("image_loadDataPull", "{tag:" + std::to_string(tag) + ",path:'img'}",
                            kOrviInstanceImageClient)
                      .json(),
                  "null");
        std::vector<std::string> expected;
        for (std::string r : c.reads)
            expected.push_back("image_loadDataRead " +
                               r.replace(r.find('T'), 1, std::to_string(tag)));
        EXPECT_EQ(calls, expected) << c.size;
        EXPECT_EQ(loadedSize, c.size);
        std::vector<uint8_t> bytes;
        appendImageBytes(bytes, loadedWords, loadedSize);
        ASSERT_EQ(bytes.size(), c.size);
        EXPECT_EQ(bytes[c.size - 1], uint8_t((c.size - 1) * 7 + 1));
        // The final call closed the client's file.
        EXPECT_EQ(
            client.call("image_loadDataRead", "{tag:" + std::to_string(tag) + ",position:0,size:1}")
                .error(),
            "error 0xE116: Failed to read data");
    }
    EXPECT_EQ(host.call("image_getMetaInfoList")
                  .json()
                  .find("\"path\":\"img\",\"instanceSideFile\":false"),
              2u);
}

TEST_F(ImageBench, PullFailuresAndBadChunks) {
    // An unknown tag: the client's error ends the pull without a final call.
    EXPECT_EQ(host.call("image_loadDataPull", "{tag:77}", kOrviInstanceImageClient).error(),
              "error 0xE116: Failed to pull data from the caller");
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(host.stateChanges, 1);

    // Chunks that do not match what was asked for are refused.
    const char* bad[] = {
        "{data:[1],size:9}",            // fewer words than the size needs
        "{data:[1,2],size:9,extra:1}",  // fine apart from an unknown member: accepted
        "{size:5}",                     // no data
    };
    uint64_t tag = open("bad", 16);
    chunkOverride = bad[0];
    EXPECT_EQ(host.call("image_loadDataPull", "{tag:" + std::to_string(tag) + "}").error(),
              "error 0xE102: Failed to pull data from the caller");
    chunkOverride = bad[2];
    EXPECT_EQ(host.call("image_loadDataPull", "{tag:" + std::to_string(tag) + "}").error(),
              "error 0xE102: Failed to pull data from the caller");
    chunkOverride = bad[1];
    EXPECT_EQ(host.call("image_loadDataPull", "{tag:" + std::to_string(tag) + "}").json(), "null");
    EXPECT_EQ(loadedSize, 9u);
    // A chunk larger than asked for.
    std::string words = "0";
    for (int i = 1; i < 131073; ++i) words += ",0";
    chunkOverride = "{data:[" + words + "],size:1048584}";
    uint64_t tag3 = open("large", 16);
    EXPECT_EQ(host.call("image_loadDataPull", "{tag:" + std::to_string(tag3) + "}").error(),
              "error 0xE102: Failed to pull data from the caller");
    // Only rawAddr: answered after the whole image arrived.
    chunkOverride.clear();
    calls.clear();
    uint64_t tag2 = open("raw", 4);
    EXPECT_EQ(
        host.call("image_loadDataPull", "{tag:" + std::to_string(tag2) + ",rawAddr:4}").error(),
        "error 0xE11A: Both rawAddr and rawSpaceId must be specified");
    EXPECT_EQ(methods(), (std::vector<std::string>{"image_loadDataRead", "image_loadDataRead"}));
}

TEST_F(ImageBench, ClientReadsServeAndCloseTheFile) {
    uint64_t tag = open("client", 12);
    std::string t = std::to_string(tag);
    EXPECT_EQ(client.call("image_loadDataRead", "{tag:" + t + ",position:8,size:100}").json(),
              "{\"data\":[1313292345],\"size\":4}");
    EXPECT_EQ(client.call("image_loadDataRead", "{tag:" + t + ",position:50,size:8}").json(),
              "{\"data\":[],\"size\":0}");
    EXPECT_EQ(
        client.call("image_loadDataRead", "{tag:" + t + ",position:0,size:0,end:true}").json(),
        "{\"data\":[],\"size\":0}");
    EXPECT_EQ(client.call("image_loadDataRead", "{tag:" + t + ",position:0,size:1}").error(),
              "error 0xE116: Failed to read data");
    EXPECT_EQ(client.call("image_loadDataRead", "{tag:99,position:0,size:1}").error(),
              "error 0xE116: Failed to read data");
    EXPECT_EQ(clientSide.openImage("/nonexistent/qn.bin"), OrviInstanceImage_Callback::kNoTag);
}

}  // namespace
