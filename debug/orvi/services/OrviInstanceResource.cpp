#include "debug/orvi/services/OrviInstanceResource.h"

#include <algorithm>

#include "debug/orvi/services/OrviInstanceServiceHost.h"
#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviStringHelpers.h"
#include "protocol/orvi/OrviU64JsonWriter.h"

namespace orvi {
namespace r0master {

namespace {
constexpr OrviU64JsonKey kName("name");
constexpr OrviU64JsonKey kCname("cname");
constexpr OrviU64JsonKey kDescr("descr");
constexpr OrviU64JsonKey kResourceList("resourceList");
constexpr OrviU64JsonKey kData("data");
constexpr OrviU64JsonKey kStrings("strings");
constexpr OrviU64JsonKey kUndefinedBits("undefinedBits");
constexpr OrviU64JsonKey kError("error");
constexpr OrviU64JsonKey kRscId("rscId");
constexpr OrviU64JsonKey kRscIds("rscIds");
constexpr OrviU64JsonKey kGroup("group");
}  // namespace

void writeU64Json(OrviU64JsonWriter& writer, const ResourceGroupInfo& info) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    scope.addMember(kName, info.name);
    scope.addMember(kCname, info.cname);
    if (!info.description.empty()) scope.addMember(kDescr, info.description);
    scope.addMember(kResourceList, info.rscIds);
}

void writeU64Json(OrviU64JsonWriter& writer, const ResourceReadResult& result) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    scope.addMember(kData, result.data);
    if (!result.strings.empty()) scope.addMember(kStrings, result.strings);
    if (!result.undefinedBits.empty()) scope.addMember(kUndefinedBits, result.undefinedBits);
    if (!result.error.empty()) scope.addMember(kError, result.error);
}

void writeU64Json(OrviU64JsonWriter& writer, const ResourceWriteResult& result) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    if (!result.error.empty()) scope.addMember(kError, result.error);
}

OrviInstanceResource::OrviInstanceResource(OrviServiceHost* instance) {
    if (instance) attachTo(*instance);
}

OrviInstanceResource::OrviInstanceResource(OrviInstance& instance) { attachTo(instance); }

void OrviInstanceResource::attachTo(OrviInstance& instance) {
    ownedHost_.reset(new OrviInstanceServiceHost(instance));
    attachTo(*ownedHost_);
}

void OrviInstanceResource::attachTo(OrviServiceHost& instance) {
    instance_ = &instance;
    logger_.setName(instance.getInstanceName());
    struct Entry {
        const char* name;
        void (OrviInstanceResource::*function)(OrviServiceRequest&);
    };
    static const Entry entries[] = {
        {"resource_getList", &OrviInstanceResource::getList},
        {"resource_getListOfResourceGroups", &OrviInstanceResource::getListOfResourceGroups},
        {"resource_read", &OrviInstanceResource::read},
        {"resource_write", &OrviInstanceResource::write},
    };
    for (const Entry& e : entries) {
        auto function = e.function;
        instance.registerFunction(
            e.name, kOwnerTypeName,
            makeServiceHandler([this, function](OrviServiceRequest& r) { (this->*function)(r); }));
    }
}

void OrviInstanceResource::beginResourceGroup(const std::string& name,
                                              const std::string& description,
                                              uint64_t startSubRscId, const std::string& cname) {
    auto it = groupIndex_.find(name);
    if (it == groupIndex_.end()) {
        groups_.push_back(
            ResourceGroupInfo{name, cname.empty() ? makeCName(name) : cname, description, {}});
        it = groupIndex_.emplace(name, groups_.size() - 1).first;
    }
    currentGroup_ = it->second;
    nextSubRscId_ = startSubRscId;
}

OrviResource& OrviInstanceResource::addResource(const std::string& type, const std::string& name,
                                                const std::string& description) {
    if (currentGroup_ == kNoCurrentGroup) throw OrviInternalError(kNoGroup);
    resources_.emplace_back();
    OrviResource& r = resources_.back();
    r.rscId = resources_.size() - 1;
    r.name = name;
    r.cname = makeCName(name);
    r.descr = description;
    r.type = type;
    r.subRscId = nextSubRscId_;
    if (nextSubRscId_ != ResourceInfo::kNone) ++nextSubRscId_;
    groups_[currentGroup_].rscIds.push_back(r.rscId);
    return r;
}

ResourceInfo& OrviInstanceResource::addResourceWithAccess(const std::string& type,
                                                          const std::string& name,
                                                          const std::string& description,
                                                          const ResourceReadDelegate& read,
                                                          const ResourceWriteDelegate& write) {
    OrviResource& resource = addResource(type, name, description);
    resource.readDelegate = read;
    resource.writeDelegate = write;
    return resource;
}

bool OrviInstanceResource::findAccess(uint64_t rscId, ResourceReadDelegate& read,
                                      ResourceWriteDelegate& write) {
    OrviResource* resource = getResourceInfo(rscId);
    if (!resource) return false;
    read = resource->readDelegate;
    write = resource->writeDelegate;
    return true;
}

void OrviInstanceResource::setTag(uint64_t rscId, const std::string& tagName) {
    if (rscId >= resources_.size())
        throw OrviInternalError("OrviInstanceResource::setTag(): unknown rscId");
    resources_[rscId].tags[tagName] = OrviValue::fromBool(true);
}

void OrviInstanceResource::getList(OrviServiceRequest& request) {
    uint64_t rscId = 0;
    std::string group;
    bool hasRscId = request.getOptionalArgU64(kRscId, rscId);
    bool hasGroup = request.getOptionalArgString(kGroup, group);
    if (hasRscId && rscId >= resources_.size())
        throw orviServiceError(E_unknown_resource_id, kUnknownResourceId);
    const ResourceGroupInfo* groupInfo = nullptr;
    if (hasGroup) {
        auto it = groupIndex_.find(group);
        if (it == groupIndex_.end())
            throw orviServiceError(E_unknown_resource_group, kUnknownResourceGroup);
        groupInfo = &groups_[it->second];
    }
    OrviU64JsonWriter& w = request.beginResult();
    OrviU64JsonWriterScope array = w.beginArray();
    auto put = [&](uint64_t id) {
        array.beginElement();
        writeU64Json(w, static_cast<const ResourceInfo&>(resources_[id]));
    };
    if (groupInfo) {
        for (uint64_t id : groupInfo->rscIds)
            if (!hasRscId || id == rscId) put(id);
    } else if (hasRscId) {
        put(rscId);
    } else {
        for (uint64_t id = 0; id < resources_.size(); ++id) put(id);
    }
}

void OrviInstanceResource::getListOfResourceGroups(OrviServiceRequest& request) {
    OrviU64JsonWriter& w = request.beginResult();
    OrviU64JsonWriterScope array = w.beginArray();
    for (const ResourceGroupInfo& g : groups_) {
        array.beginElement();
        writeU64Json(w, g);
    }
}

void OrviInstanceResource::read(OrviServiceRequest& request) {
    std::vector<uint64_t> rscIds;
    request.getArgU64Array(kRscIds, rscIds);
    ResourceReadResult result;
    for (uint64_t id : rscIds) {
        if (id >= resources_.size())
            throw orviServiceError(E_unknown_resource_id, kUnknownResourceId);
        const OrviResource& r = resources_[id];
        bool isString = r.type == kStringType;
        uint64_t words = isString ? 0 : resourceWordCount(r.bitWidth);
        if (words > kMaxReadWords - result.data.size())
            throw orviServiceError(E_data_size_error, kReadTooLarge);
        size_t dataLength = result.data.size();
        size_t stringsLength = result.strings.size();
        size_t undefinedLength = result.undefinedBits.size();

        OrviErrorCode code = r.readDelegate(r, result);
        if (code != E_ok) {
            result.error.push_back(id);
            result.error.push_back(uint64_t(int64_t(code)));
            result.data.resize(std::min(result.data.size(), dataLength));
            result.strings.resize(std::min(result.strings.size(), stringsLength));
            result.undefinedBits.resize(std::min(result.undefinedBits.size(), undefinedLength));
        }
        // Each resource takes exactly its share, so the following ones keep their positions
        // whatever a delegate appended.
        if (isString) {
            result.strings.resize(stringsLength + 1);
            result.data.resize(dataLength);
        } else {
            result.strings.resize(stringsLength);
            result.data.resize(dataLength + words);
        }
        if (!result.undefinedBits.empty() && result.undefinedBits.size() != result.data.size()) {
            if (undefinedLength == 0)
                result.undefinedBits.insert(result.undefinedBits.begin(), dataLength, 0);
            result.undefinedBits.resize(result.data.size());
        }
    }
    writeU64Json(request.beginResult(), result);
}

void OrviInstanceResource::write(OrviServiceRequest& request) {
    std::vector<uint64_t> rscIds;
    std::vector<uint64_t> data;
    std::vector<std::string> strings;
    request.getArgU64Array(kRscIds, rscIds);
    request.getArgU64Array(kData, data);
    request.getOptionalArgStringArray(kStrings, strings);
    ResourceWriteResult result;
    size_t offset = 0;
    size_t stringIndex = 0;
    for (uint64_t id : rscIds) {
        if (id >= resources_.size())
            throw orviServiceError(E_unknown_resource_id, kUnknownResourceId);
        const OrviResource& r = resources_[id];
        ResourceWriteValue value;
        uint64_t words = resourceWordCount(r.bitWidth);
        if (r.type == kStringType) {
            if (stringIndex >= strings.size())
                throw orviServiceError(E_data_size_error, kNotEnoughStrings);
            value.string = &strings[stringIndex];
        } else if (r.type != kNoValueType) {
            if (offset > data.size() || words > data.size() - offset)
                throw orviServiceError(E_data_size_error, kNotEnoughData);
            value.data = data.data() + offset;
        }
        OrviErrorCode code = r.writeDelegate(r, value);
        if (instance_) instance_->notifyStateChanged();
        if (code != E_ok) {
            result.error.push_back(id);
            result.error.push_back(uint64_t(int64_t(code)));
        }
        if (r.type == kStringType)
            ++stringIndex;
        else
            offset = words > ~size_t(0) - offset ? ~size_t(0) : offset + size_t(words);
    }
    writeU64Json(request.beginResult(), result);
}

}  // namespace r0master
}  // namespace orvi
