#pragma once
// The image add-ons of an Orvi instance. OrviInstanceImage, on the target side, loads program
// images: from a file of this host, from bytes in the request, or pulled from the calling
// client chunk by chunk; an image goes to the model's loader (a delegate) or, given a raw
// load address, into a memory space through the instance's own memory_write. Loads are
// recorded in a meta-information list. OrviInstanceImage_Callback, on the client side, serves
// the chunks of the files it opened.
//
// Image bytes travel as words, byte i in bits 8*(i%8).. of word i/8, plus a byte count.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "debug/orvi/services/OrviServiceHost.h"
#include "protocol/orvi/OrviDelegate.h"
#include "protocol/orvi/OrviInstanceServices.h"

namespace orvi {
namespace r0master {

class OrviInstance;
class OrviU64JsonWriter;

struct ImageMetaInfo {
    static constexpr uint64_t kNone = ~uint64_t(0);
    std::string path;
    bool instanceSideFile = false;
    uint64_t instId = 0;
    uint64_t rawAddr = kNone;
    uint64_t rawSpaceId = kNone;
};

struct ImageReadResult {
    std::vector<uint64_t> data;
    uint64_t size = 0;
};

void writeU64Json(OrviU64JsonWriter& writer, const ImageMetaInfo& info);
void writeU64Json(OrviU64JsonWriter& writer, const ImageReadResult& result);

using ImageLoadFileDelegate = OrviDelegate<const std::string&>;
// The image words and the byte count.
using ImageLoadDataDelegate = OrviDelegate<const std::vector<uint64_t>&, uint64_t>;

class OrviInstanceImage : public OrviInstanceAddOn {
  public:
    static constexpr OrviInstanceServices::Slot kServicesSlot = OrviInstanceServices::kImage;
    static constexpr const char* kOwnerTypeName = "OrviInstanceImage";
    // Bytes asked for by one image_loadDataRead of a pull.
    static constexpr uint64_t kPullChunkBytes = 1048576;
    // The largest image we hold in memory (a pull, a raw file load).
    static constexpr uint64_t kMaxImageBytes = uint64_t(256) << 20;

    static constexpr const char* kBothRawArguments =
        "Both rawAddr and rawSpaceId must be specified";
    static constexpr const char* kDataLength = "The length of data is always floor((size+7)/8)";
    static constexpr const char* kWriteMemoryFailed = "Failed to write memory";
    static constexpr const char* kWriteAllFailed = "Failed to write all the data in memory";
    static constexpr const char* kReadFileFailedPrefix = "Failed to read file '";
    static constexpr const char* kLoadFileFailedPrefix = "Failed to load image from file '";
    static constexpr const char* kLoadDataFailed = "Failed to load image from data";
    static constexpr const char* kPullFailed = "Failed to pull data from the caller";
    static constexpr const char* kImageTooLarge = "The image is larger than this instance accepts";
    static constexpr const char* kRemoteFileRefused =
        "Loading a file of this host is not allowed for a remote client";

    explicit OrviInstanceImage(OrviServiceHost* instance = nullptr);
    // Attached to an Orvi instance (the add-on holder's creator).
    explicit OrviInstanceImage(OrviInstance& instance);
    OrviInstanceImage(const OrviInstanceImage&) = delete;
    OrviInstanceImage& operator=(const OrviInstanceImage&) = delete;

    void attachTo(OrviServiceHost& instance);
    void attachTo(OrviInstance& instance);
    OrviServiceHost* getInstance() const { return instance_; }

    void setLoadFileDelegate(const ImageLoadFileDelegate& d) { loadFile_ = d; }
    void setLoadDataDelegate(const ImageLoadDataDelegate& d) { loadData_ = d; }
    const std::vector<ImageMetaInfo>& getMetaInfoList() const { return metaInfo_; }

  private:
    struct RawTarget {
        bool raw = false;
        uint64_t addr = ImageMetaInfo::kNone;
        uint64_t spaceId = ImageMetaInfo::kNone;
    };
    void loadFile(OrviServiceRequest& request);
    void loadData(OrviServiceRequest& request);
    void loadDataPull(OrviServiceRequest& request);
    void getMetaInfoList(OrviServiceRequest& request);
    void clearMetaInfoList(OrviServiceRequest& request);

    static RawTarget readRawTarget(OrviServiceRequest& request);
    // Answers an error by throwing; returns normally when the write succeeded.
    void rawWrite(const std::vector<uint64_t>& words, uint64_t size, const RawTarget& target);
    void loadFromBytes(OrviServiceRequest& request, const std::vector<uint64_t>& words,
                       uint64_t size);
    OrviErrorCode pull(uint64_t callerInstId, uint64_t tag, std::vector<uint64_t>& words,
                       uint64_t& size);
    void record(const std::string& path, bool instanceSide, uint64_t instId, const RawTarget& t);

    std::unique_ptr<OrviServiceHost> ownedHost_;
    OrviServiceHost* instance_ = nullptr;
    std::vector<ImageMetaInfo> metaInfo_;
    ImageLoadFileDelegate loadFile_;
    ImageLoadDataDelegate loadData_;
};

class OrviInstanceImage_Callback : public OrviInstanceAddOn {
  public:
    static constexpr OrviInstanceServices::Slot kServicesSlot =
        OrviInstanceServices::kImageCallback;
    static constexpr const char* kOwnerTypeName = "OrviInstanceImage_Callback";
    static constexpr uint64_t kNoTag = ~uint64_t(0);
    // Bytes one image_loadDataRead answers at most, whatever it is asked for.
    static constexpr uint64_t kMaxReadBytes = uint64_t(16) << 20;
    static constexpr const char* kReadFailed = "Failed to read data";

    explicit OrviInstanceImage_Callback(OrviServiceHost* instance = nullptr);
    explicit OrviInstanceImage_Callback(OrviInstance& instance);
    ~OrviInstanceImage_Callback() override;
    OrviInstanceImage_Callback(const OrviInstanceImage_Callback&) = delete;
    OrviInstanceImage_Callback& operator=(const OrviInstanceImage_Callback&) = delete;

    void attachTo(OrviServiceHost& instance);
    void attachTo(OrviInstance& instance);

    // The tag to hand to image_loadDataPull, or kNoTag when the file cannot be opened.
    uint64_t openImage(const std::string& path);

  private:
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    void loadDataRead(OrviServiceRequest& request);

    std::unique_ptr<OrviServiceHost> ownedHost_;
    OrviServiceHost* instance_ = nullptr;
    std::vector<std::unique_ptr<std::FILE, FileCloser>> files_;
};

// Packs bytes into image words (the last word padded with zero bytes) and back.
std::vector<uint64_t> packImageBytes(const uint8_t* bytes, size_t size);
void appendImageBytes(std::vector<uint8_t>& out, const std::vector<uint64_t>& words, uint64_t size);

}  // namespace r0master
}  // namespace orvi
