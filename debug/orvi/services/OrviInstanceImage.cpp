#include "debug/orvi/services/OrviInstanceImage.h"

#include <sys/types.h>

#include <algorithm>
#include <climits>

#include "debug/orvi/services/OrviCallerLocality.h"
#include "debug/orvi/services/OrviInstanceServiceHost.h"
#include "debug/orvi/services/OrviServiceCall.h"
#include "protocol/orvi/OrviRequest.h"
#include "protocol/orvi/OrviU64JsonReader.h"
#include "protocol/orvi/OrviU64JsonWriter.h"

namespace orvi {
namespace r0master {

namespace {
constexpr OrviU64JsonKey kPath("path");
constexpr OrviU64JsonKey kInstanceSideFile("instanceSideFile");
constexpr OrviU64JsonKey kInstId("instId");
constexpr OrviU64JsonKey kRawAddr("rawAddr");
constexpr OrviU64JsonKey kRawSpaceId("rawSpaceId");
constexpr OrviU64JsonKey kData("data");
constexpr OrviU64JsonKey kSize("size");
constexpr OrviU64JsonKey kTag("tag");
constexpr OrviU64JsonKey kPosition("position");
constexpr OrviU64JsonKey kEnd("end");
constexpr OrviU64JsonKey kSpaceId("spaceId");
constexpr OrviU64JsonKey kAddress("address");
constexpr OrviU64JsonKey kByteWidth("byteWidth");
constexpr OrviU64JsonKey kCount("count");
constexpr OrviU64JsonKey kError("error");

uint64_t wordsFor(uint64_t size) { return size / 8 + (size % 8 != 0); }

// The whole file, or E_error_opening_file / E_io_error.
OrviErrorCode readWholeFile(const std::string& path, std::vector<uint64_t>& words, uint64_t& size) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return E_error_opening_file;
    OrviErrorCode code = E_ok;
    off_t length = -1;
    if (fseeko(f, 0, SEEK_END) == 0) length = ftello(f);
    if (length < 0 || fseeko(f, 0, SEEK_SET) != 0 ||
        uint64_t(length) > OrviInstanceImage::kMaxImageBytes) {
        code = E_io_error;
    } else {
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
            code = E_io_error;
        } else {
            words = packImageBytes(bytes.data(), bytes.size());
            size = bytes.size();
        }
    }
    std::fclose(f);
    return code;
}
}  // namespace

std::vector<uint64_t> packImageBytes(const uint8_t* bytes, size_t size) {
    std::vector<uint64_t> words(wordsFor(size), 0);
    for (size_t i = 0; i < size; ++i) words[i / 8] |= uint64_t(bytes[i]) << (8 * (i % 8));
    return words;
}

void appendImageBytes(std::vector<uint8_t>& out, const std::vector<uint64_t>& words,
                      uint64_t size) {
    for (uint64_t i = 0; i < size && i / 8 < words.size(); ++i)
        out.push_back(uint8_t(words[i / 8] >> (8 * (i % 8))));
}

void writeU64Json(OrviU64JsonWriter& writer, const ImageMetaInfo& info) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    scope.addMember(kPath, info.path);
    scope.addMember(kInstanceSideFile, info.instanceSideFile);
    scope.addMember(kInstId, info.instId);
    if (info.rawAddr != ImageMetaInfo::kNone) scope.addMember(kRawAddr, info.rawAddr);
    if (info.rawSpaceId != ImageMetaInfo::kNone) scope.addMember(kRawSpaceId, info.rawSpaceId);
}

void writeU64Json(OrviU64JsonWriter& writer, const ImageReadResult& result) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    scope.addMember(kData, result.data);
    scope.addMember(kSize, result.size);
}

// ---- target side ----

OrviInstanceImage::OrviInstanceImage(OrviServiceHost* instance) {
    if (instance) attachTo(*instance);
}

OrviInstanceImage::OrviInstanceImage(OrviInstance& instance) { attachTo(instance); }

void OrviInstanceImage::attachTo(OrviInstance& instance) {
    ownedHost_.reset(new OrviInstanceServiceHost(instance));
    attachTo(*ownedHost_);
}

void OrviInstanceImage::attachTo(OrviServiceHost& instance) {
    instance_ = &instance;
    instance.registerFunction("image_loadFile", kOwnerTypeName,
                              makeServiceHandler([this](OrviServiceRequest& r) { loadFile(r); }));
    instance.registerFunction("image_loadData", kOwnerTypeName,
                              makeServiceHandler([this](OrviServiceRequest& r) { loadData(r); }));
    instance.registerFunction(
        "image_getMetaInfoList", kOwnerTypeName,
        makeServiceHandler([this](OrviServiceRequest& r) { getMetaInfoList(r); }));
    instance.registerFunction(
        "image_clearMetaInfoList", kOwnerTypeName,
        makeServiceHandler([this](OrviServiceRequest& r) { clearMetaInfoList(r); }));
    instance.registerFunction(
        "image_loadDataPull", kOwnerTypeName,
        makeServiceHandler([this](OrviServiceRequest& r) { loadDataPull(r); }));
}

OrviInstanceImage::RawTarget OrviInstanceImage::readRawTarget(OrviServiceRequest& request) {
    RawTarget t;
    bool hasAddr = request.getOptionalArgU64(kRawAddr, t.addr);
    bool hasSpace = request.getOptionalArgU64(kRawSpaceId, t.spaceId);
    if (hasAddr != hasSpace)
        throw orviServiceError(E_missing_mandatory_argument, kBothRawArguments);
    t.raw = hasAddr;
    return t;
}

void OrviInstanceImage::record(const std::string& path, bool instanceSide, uint64_t instId,
                               const RawTarget& t) {
    metaInfo_.push_back({path, instanceSide, instId, t.raw ? t.addr : ImageMetaInfo::kNone,
                         t.raw ? t.spaceId : ImageMetaInfo::kNone});
}

void OrviInstanceImage::rawWrite(const std::vector<uint64_t>& words, uint64_t size,
                                 const RawTarget& target) {
    if (size == 0) return;
    if (!instance_) throw orviServiceError(E_not_connected, kWriteMemoryFailed);
    OrviRequest call;
    call.beginRequest("memory_write", instance_->getInstId());
    call.params().addMember(kSpaceId, target.spaceId);
    call.params().addMember(kAddress, target.addr);
    call.params().addMember(kByteWidth, uint64_t(1));
    call.params().addMember(kCount, size);
    call.params().addMember(kData, words);
    OrviErrorCode code = callAndWait(*instance_, call);
    if (code != E_ok) throw orviServiceError(code, kWriteMemoryFailed);
    OrviU64JsonReader result = call.resultReader();
    bool failedSome = false;
    if (!result.atEnd() && result.peekType() == OrviValue::Object) {
        OrviU64JsonObjectReader object = result.openObject();
        std::vector<uint64_t> errors;
        if (object.findMember(kError)) {
            object.getU64Array(kError, errors);
            failedSome = !errors.empty();
        }
    }
    if (failedSome) throw orviServiceError(E_data_size_error, kWriteAllFailed);
}

void OrviInstanceImage::loadFile(OrviServiceRequest& request) {
    std::string path = request.getArgString(kPath);
    RawTarget target = readRawTarget(request);
    uint64_t caller = request.getCallerInstId();
    // A remote client may not make us read this host's files.
    if (isOrviCallerRemote(caller))
        throw orviServiceError(E_error_opening_file, kRemoteFileRefused);
    if (target.raw) {
        std::vector<uint64_t> words;
        uint64_t size = 0;
        OrviErrorCode code = readWholeFile(path, words, size);
        if (code != E_ok) throw orviServiceError(code, kReadFileFailedPrefix + path + "'");
        // Only an image that reached memory counts as loaded.
        rawWrite(words, size, target);
        record(path, true, caller, target);
        request.setResultNull();
        return;
    }
    OrviErrorCode code = loadFile_(path);
    if (instance_) instance_->notifyStateChanged();
    if (code != E_ok) throw orviServiceError(code, kLoadFileFailedPrefix + path + "'");
    record(path, true, caller, RawTarget());
    request.setResultNull();
}

void OrviInstanceImage::loadData(OrviServiceRequest& request) {
    std::vector<uint64_t> words;
    request.getArgU64Array(kData, words);
    uint64_t size = request.getArgU64(kSize);
    if (words.size() != wordsFor(size)) throw orviServiceError(E_data_size_error, kDataLength);
    loadFromBytes(request, words, size);
}

void OrviInstanceImage::loadDataPull(OrviServiceRequest& request) {
    uint64_t tag = request.getArgU64(kTag);
    uint64_t caller = request.getCallerInstId();
    std::vector<uint64_t> words;
    uint64_t size = 0;
    OrviErrorCode code = pull(caller, tag, words, size);
    if (instance_) instance_->notifyStateChanged();
    if (code != E_ok) throw orviServiceError(code, kPullFailed);
    loadFromBytes(request, words, size);
}

OrviErrorCode OrviInstanceImage::pull(uint64_t callerInstId, uint64_t tag,
                                      std::vector<uint64_t>& words, uint64_t& size) {
    if (!instance_) return E_not_connected;
    uint64_t position = 0;
    for (;;) {
        OrviRequest call;
        call.beginRequest("image_loadDataRead", callerInstId);
        call.params().addMember(kTag, tag);
        call.params().addMember(kPosition, position);
        call.params().addMember(kSize, kPullChunkBytes);
        OrviErrorCode code = callAndWait(*instance_, call);
        if (code != E_ok) return code;
        // The chunk must be what was asked for: no more bytes than requested, as many words
        // as its byte count needs, and the whole image within what we hold.
        uint64_t chunkSize = 0;
        std::vector<uint64_t> chunk;
        try {
            OrviU64JsonReader result = call.resultReader();
            OrviU64JsonObjectReader object = result.openObject();
            object.getU64(kSize, chunkSize);
            object.getU64Array(kData, chunk);
        } catch (const OrviErrorException&) {
            return E_data_size_error;
        }
        if (chunkSize > kPullChunkBytes || chunk.size() != wordsFor(chunkSize) ||
            size + chunkSize > kMaxImageBytes)
            return E_data_size_error;
        words.insert(words.end(), chunk.begin(), chunk.end());
        size += chunkSize;
        if (chunkSize < kPullChunkBytes) break;
        position += kPullChunkBytes;
    }
    OrviRequest last;
    last.beginRequest("image_loadDataRead", callerInstId);
    last.params().addMember(kTag, tag);
    last.params().addMember(kPosition, uint64_t(0));
    last.params().addMember(kSize, uint64_t(0));
    last.params().addMember(kEnd, true);
    return callAndWait(*instance_, last);
}

void OrviInstanceImage::loadFromBytes(OrviServiceRequest& request,
                                      const std::vector<uint64_t>& words, uint64_t size) {
    std::string path;
    request.getOptionalArgString(kPath, path);
    RawTarget target = readRawTarget(request);
    uint64_t caller = request.getCallerInstId();
    if (target.raw) {
        // Only an image that reached memory counts as loaded.
        rawWrite(words, size, target);
        record(path, false, caller, target);
        request.setResultNull();
        return;
    }
    OrviErrorCode code = loadData_(words, size);
    if (instance_) instance_->notifyStateChanged();
    if (code != E_ok) throw orviServiceError(code, kLoadDataFailed);
    record(path, false, caller, RawTarget());
    request.setResultNull();
}

void OrviInstanceImage::getMetaInfoList(OrviServiceRequest& request) {
    OrviU64JsonWriter& w = request.beginResult();
    OrviU64JsonWriterScope array = w.beginArray();
    for (const ImageMetaInfo& info : metaInfo_) {
        array.beginElement();
        writeU64Json(w, info);
    }
}

void OrviInstanceImage::clearMetaInfoList(OrviServiceRequest& request) {
    metaInfo_.clear();
    request.setResultNull();
}

// ---- client side ----

OrviInstanceImage_Callback::OrviInstanceImage_Callback(OrviServiceHost* instance) {
    if (instance) attachTo(*instance);
}

OrviInstanceImage_Callback::OrviInstanceImage_Callback(OrviInstance& instance) {
    attachTo(instance);
}

OrviInstanceImage_Callback::~OrviInstanceImage_Callback() = default;

void OrviInstanceImage_Callback::attachTo(OrviInstance& instance) {
    ownedHost_.reset(new OrviInstanceServiceHost(instance));
    attachTo(*ownedHost_);
}

void OrviInstanceImage_Callback::attachTo(OrviServiceHost& instance) {
    instance_ = &instance;
    instance.registerFunction(
        "image_loadDataRead", kOwnerTypeName,
        makeServiceHandler([this](OrviServiceRequest& r) { loadDataRead(r); }));
}

uint64_t OrviInstanceImage_Callback::openImage(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return kNoTag;
    files_.emplace_back(f);
    return files_.size() - 1;
}

void OrviInstanceImage_Callback::loadDataRead(OrviServiceRequest& request) {
    uint64_t tag = request.getArgU64(kTag);
    uint64_t position = request.getArgU64(kPosition);
    uint64_t size = request.getArgU64(kSize);
    bool end = false;
    request.getOptionalArgBool(kEnd, end);
    if (tag >= files_.size() || !files_[tag]) throw orviServiceError(E_io_error, kReadFailed);
    std::FILE* f = files_[tag].get();
    ImageReadResult result;
    if (size != 0) {
        if (position > uint64_t(INT64_MAX) || fseeko(f, off_t(position), SEEK_SET) != 0)
            throw orviServiceError(E_io_error, kReadFailed);
        std::vector<uint8_t> bytes(size_t(std::min(size, kMaxReadBytes)));
        size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
        if (got < bytes.size() && std::ferror(f)) throw orviServiceError(E_io_error, kReadFailed);
        result.data = packImageBytes(bytes.data(), got);
        result.size = got;
    }
    if (end) files_[tag].reset();
    writeU64Json(request.beginResult(), result);
}

}  // namespace r0master
}  // namespace orvi
