/*
 * Publishes the memory_* functions on a host and answers them from the spaces and translations a
 * model has declared. attachTo does the registering, so requests reach the add-on only after it
 * has run. A read or write passes through checkAccess, then goes to the delegate stored in the
 * space, and a writeU64Json overload turns the outcome into JSON. Refusals and delegate failures
 * are thrown as service errors before beginResult is called, so an error does not follow a
 * half-written result. The handlers share spaces_, where a space's id is its index, and
 * translations_, which is searched in order.
 */
#include "debug/orvi/services/OrviInstanceMemory.h"

#include "debug/orvi/services/OrviInstanceServiceHost.h"
#include "protocol/orvi/OrviU64JsonWriter.h"

namespace orvi {
namespace r0master {

namespace {
// The keys serve both directions: kAddress, for instance, names a request argument and also the
// member that holds a translation's result.
constexpr OrviU64JsonKey kType("type");
constexpr OrviU64JsonKey kDescr("descr");
constexpr OrviU64JsonKey kEnums("enums");
constexpr OrviU64JsonKey kOptional("optional");
constexpr OrviU64JsonKey kDefval("defval");
constexpr OrviU64JsonKey kSpaceId("spaceId");
constexpr OrviU64JsonKey kName("name");
constexpr OrviU64JsonKey kDescription("description");
constexpr OrviU64JsonKey kMinAddr("minAddr");
constexpr OrviU64JsonKey kMaxAddr("maxAddr");
constexpr OrviU64JsonKey kCanonicalMsn("canonicalMsn");
constexpr OrviU64JsonKey kEndianness("endianness");
constexpr OrviU64JsonKey kAttrib("attrib");
constexpr OrviU64JsonKey kAttribDefaults("attribDefaults");
constexpr OrviU64JsonKey kData("data");
constexpr OrviU64JsonKey kError("error");
constexpr OrviU64JsonKey kAddress("address");
constexpr OrviU64JsonKey kInSpaceId("inSpaceId");
constexpr OrviU64JsonKey kOutSpaceId("outSpaceId");
constexpr OrviU64JsonKey kByteWidth("byteWidth");
constexpr OrviU64JsonKey kCount("count");
constexpr OrviU64JsonKey kRequest("request");
// Equals the initial value of maxAddr and canonicalMsn, so comparing with it tells whether the
// model has narrowed the field.
constexpr uint64_t kAllOnes = ~uint64_t(0);
}  // namespace

// The spelling must match what models put in AttributeInfo::type, since checkAttributes compares
// the two as text. The result is never null, which lets the caller test its first character
// directly.
const char* orviValueKindName(OrviValue::Type type) {
    switch (type) {
        case OrviValue::Boolean:
            return "Boolean";
        case OrviValue::NumberU64:
            return "NumberU64";
        case OrviValue::NumberS64:
            return "NumberS64";
        case OrviValue::NumberDouble:
            return "NumberDouble";
        case OrviValue::String:
            return "String";
        case OrviValue::Array:
            return "Array";
        case OrviValue::Object:
            return "Object";
        default:
            return "";
    }
}

// Members still at their defaults are left out; only type is written unconditionally. A mandatory
// attribute is therefore recognised by the absence of "optional", not by a false value.
void writeU64Json(OrviU64JsonWriter& writer, const AttributeInfo& info) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    scope.addMember(kType, info.type);
    if (!info.descr.empty()) scope.addMember(kDescr, info.descr);
    if (!info.enums.empty()) {
        scope.addMemberName(kEnums);
        writeU64Json(writer, info.enums);
    }
    if (info.optional) scope.addMember(kOptional, true);
    if (!info.defval.isEmpty()) scope.addMember(kDefval, info.defval);
}

// Limits are sent only when they restrict something: a space from 0x1000 to 0xFFFF carries both
// minAddr and maxAddr, one covering all 64 bits carries neither. A reader must take a missing
// member as the default in MemorySpaceInfo.
void writeU64Json(OrviU64JsonWriter& writer, const MemorySpaceInfo& info) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    scope.addMember(kSpaceId, info.spaceId);
    scope.addMember(kName, info.name);
    if (!info.description.empty()) scope.addMember(kDescription, info.description);
    if (info.minAddr != 0) scope.addMember(kMinAddr, info.minAddr);
    if (info.maxAddr != kAllOnes) scope.addMember(kMaxAddr, info.maxAddr);
    if (info.canonicalMsn != kAllOnes) scope.addMember(kCanonicalMsn, info.canonicalMsn);
    if (!info.endianness.empty()) scope.addMember(kEndianness, info.endianness);
    if (!info.attrib.empty()) {
        scope.addMemberName(kAttrib);
        OrviU64JsonWriterScope attrib = writer.beginObject();
        for (const auto& a : info.attrib) {
            attrib.addMemberName(a.first);
            writeU64Json(writer, a.second);
        }
    }
    if (!info.attribDefaults.empty()) {
        scope.addMemberName(kAttribDefaults);
        writeObjectMap(writer, info.attribDefaults);
    }
}

// The data member is written even when it is empty, while error appears only if some element
// failed. A partly failed read is thus still a result, not a service error.
void writeU64Json(OrviU64JsonWriter& writer, const MemoryReadResult& result) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    scope.addMember(kData, result.data);
    if (!result.error.empty()) scope.addMember(kError, result.error);
}

// A write without failed elements answers an empty object.
void writeU64Json(OrviU64JsonWriter& writer, const MemoryWriteResult& result) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    if (!result.error.empty()) scope.addMember(kError, result.error);
}

void writeU64Json(OrviU64JsonWriter& writer, const MemoryAddressTranslation& translation) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    scope.addMember(kInSpaceId, translation.inSpaceId);
    scope.addMember(kOutSpaceId, translation.outSpaceId);
    scope.addMember(kDescription, translation.description);
}

OrviInstanceMemory::OrviInstanceMemory(OrviServiceHost* instance) {
    if (instance) attachTo(*instance);
}

OrviInstanceMemory::OrviInstanceMemory(OrviInstance& instance) { attachTo(instance); }

// The instance is wrapped in an adapter host owned by this add-on. instance_ then points into
// ownedHost_, so the adapter has to stay alive as long as the attachment is used.
void OrviInstanceMemory::attachTo(OrviInstance& instance) {
    ownedHost_.reset(new OrviInstanceServiceHost(instance));
    attachTo(*ownedHost_);
}

void OrviInstanceMemory::attachTo(OrviServiceHost& instance) {
    instance_ = &instance;
    logger_.setName(instance.getInstanceName());
    struct Entry {
        const char* name;
        void (OrviInstanceMemory::*function)(OrviServiceRequest&);
    };
    static const Entry entries[] = {
        {"memory_getMemorySpaces", &OrviInstanceMemory::getMemorySpaces},
        {"memory_read", &OrviInstanceMemory::read},
        {"memory_write", &OrviInstanceMemory::write},
        {"memory_translateAddress", &OrviInstanceMemory::translateAddress},
        {"memory_getUsefulAddressTranslations", &OrviInstanceMemory::getUsefulAddressTranslations},
        {"memory_getSidebandInfo", &OrviInstanceMemory::getSidebandInfo},
    };
    for (const Entry& e : entries) {
        // The member pointer is copied so that the handler holds its own value. The handler also
        // captures this, so the add-on must outlive every call the host makes through it.
        auto function = e.function;
        instance.registerFunction(
            e.name, kOwnerTypeName,
            makeServiceHandler([this, function](OrviServiceRequest& r) { (this->*function)(r); }));
    }
}

// The defaults are taken at this moment: a default delegate set later does not reach spaces that
// already exist. The returned reference stays valid while more spaces are added, because a deque
// does not move its elements when growing at the end.
OrviMemorySpace& OrviInstanceMemory::addMemorySpace(const std::string& name) {
    spaces_.emplace_back();
    OrviMemorySpace& space = spaces_.back();
    // The element is already in place, so the first space gets id 0 and the id equals the index
    // that checkAccess looks up.
    space.spaceId = spaces_.size() - 1;
    space.name = name;
    space.readDelegate = defaultRead_;
    space.writeDelegate = defaultWrite_;
    space.sidebandDelegate = defaultSideband_;
    return space;
}

// Neither space id is checked here. Pairs may repeat, but translateAddress uses only the one added
// first.
MemoryAddressTranslation& OrviInstanceMemory::addAddressTranslation(
    uint64_t inSpaceId, uint64_t outSpaceId, const std::string& description) {
    translations_.push_back(
        MemoryAddressTranslation{inSpaceId, outSpaceId, description, defaultTranslate_});
    return translations_.back();
}

void OrviInstanceMemory::setDefaultSidebandDelegate(const MemorySidebandDelegate& d) {
    defaultSideband_ = d.isDefault() ? MemorySidebandDelegate(this, &emptySideband) : d;
}

// Only the attributes supplied are examined. The kind must match exactly: a value held as
// NumberU64 is refused where "NumberS64" is declared, whatever its number.
OrviErrorCode OrviInstanceMemory::checkAttributes(const MemorySpaceInfo& space,
                                                  const OrviValueMap& attrib) {
    for (const auto& a : attrib) {
        auto declared = space.attrib.find(a.first);
        if (declared == space.attrib.end()) return E_unsupported_attribute_name;
        const char* kind = orviValueKindName(a.second.getType());
        // An empty kind is refused on its own, otherwise it would match an attribute whose
        // declared type was left empty.
        if (!*kind || declared->second.type != kind) return E_unsupported_attribute_value;
    }
    return E_ok;
}

// Validates in a fixed order, and later steps rely on earlier ones. The outputs are meaningful
// only if it returns; texts supplies the wording that differs between read and write.
OrviMemorySpace& OrviInstanceMemory::checkAccess(OrviServiceRequest& request, const Texts& texts,
                                                 uint64_t& address, uint64_t& byteWidth,
                                                 uint64_t& count, OrviValueMap& attrib) {
    uint64_t spaceId = request.getArgU64(kSpaceId);
    if (spaceId >= spaces_.size()) throw orviServiceError(E_unknown_memory_space_id, kUnknownSpace);
    OrviMemorySpace& space = spaces_[spaceId];

    address = request.getArgU64(kAddress);
    if (address < space.minAddr || address > space.maxAddr)
        throw orviServiceError(E_address_out_of_range, texts.addressOutOfRange);

    byteWidth = request.getArgU64(kByteWidth);
    // Zero needs its own test, because 0 & (0 - 1) is 0 and would pass as a power of two, then
    // divide by zero in the size check below.
    if (byteWidth == 0 || (byteWidth & (byteWidth - 1)) != 0)
        throw orviServiceError(E_data_size_error, texts.byteWidth);
    // With a power of two, byteWidth - 1 masks the low address bits: address 0x1002 with width 4
    // leaves 2 and is refused, 0x1004 leaves 0.
    if ((address & (byteWidth - 1)) != 0) throw orviServiceError(E_unaligned_access, kUnaligned);

    count = request.getArgU64(kCount);
    // Must come before lastByte is computed, where a zero count would wrap to all ones.
    if (count == 0) throw orviServiceError(E_data_size_error, texts.countZero);
    // The whole access must be of a size we are willing to build, and its addresses must not
    // wrap. Only its start has to lie within the space: the units past maxAddr are the
    // delegate's to report, unit by unit, in the result's error list.
    if (count > kMaxRequestBytes / byteWidth)
        throw orviServiceError(E_data_size_error, kRequestTooLarge);
    // The product cannot overflow, since the division above has capped it at kMaxRequestBytes. For
    // address 0xFFFFFFFFFFFFFFF8 and width 8, count 1 gives lastByte 7, which just fits; count 2
    // gives 15 and is refused.
    uint64_t lastByte = byteWidth * count - 1;
    if (lastByte > ~uint64_t(0) - address)
        throw orviServiceError(E_data_size_error, kRequestTooLarge);

    // The space's attribDefaults are not merged in; they are only published by
    // memory_getMemorySpaces.
    attrib.clear();
    request.getOptionalArgObject(kAttrib, attrib);
    OrviErrorCode code = checkAttributes(space, attrib);
    if (code == E_unsupported_attribute_name)
        throw orviServiceError(code, kUnsupportedAttributeName);
    if (code != E_ok) throw orviServiceError(code, kUnsupportedAttributeValue);
    return space;
}

void OrviInstanceMemory::getMemorySpaces(OrviServiceRequest& request) {
    OrviU64JsonWriter& w = request.beginResult();
    OrviU64JsonWriterScope array = w.beginArray();
    for (const OrviMemorySpace& space : spaces_) {
        // Only the descriptive base part is sent; the delegates stay on this side.
        array.beginElement();
        writeU64Json(w, static_cast<const MemorySpaceInfo&>(space));
    }
}

void OrviInstanceMemory::read(OrviServiceRequest& request) {
    uint64_t address, byteWidth, count;
    OrviValueMap attrib;
    OrviMemorySpace& space = checkAccess(request, kReadTexts, address, byteWidth, count, attrib);
    MemoryReadResult result;
    OrviErrorCode code = space.readDelegate(space, address, byteWidth, count, attrib, result);
    if (code != E_ok) throw orviServiceError(code, kReadTexts.failed);
    writeU64Json(request.beginResult(), result);
}

void OrviInstanceMemory::write(OrviServiceRequest& request) {
    uint64_t address, byteWidth, count;
    OrviValueMap attrib;
    OrviMemorySpace& space = checkAccess(request, kWriteTexts, address, byteWidth, count, attrib);
    std::vector<uint64_t> data;
    request.getArgU64Array(kData, data);
    // Elements are packed without gaps and the last word may be partly used: width 2 and count 5
    // make 10 bytes, hence (10 + 7) / 8 = 2 words. Checking here lets the delegate index data
    // without testing its length.
    if (data.size() != (byteWidth * count + 7) / 8)
        throw orviServiceError(E_data_size_error, kDataSizeMismatch);
    MemoryWriteResult result;
    OrviErrorCode code =
        space.writeDelegate(space, address, byteWidth, count, attrib, data, result);
    // Comes before the code is examined, so a write that failed is announced too; its delegate may
    // have changed some elements before giving up.
    if (instance_) instance_->notifyStateChanged();
    if (code != E_ok) throw orviServiceError(code, kWriteTexts.failed);
    writeU64Json(request.beginResult(), result);
}

// Both ids must name declared spaces, but the address is checked only against the input space.
void OrviInstanceMemory::translateAddress(OrviServiceRequest& request) {
    uint64_t spaceId = request.getArgU64(kSpaceId);
    uint64_t outSpaceId = request.getArgU64(kOutSpaceId);
    if (spaceId >= spaces_.size() || outSpaceId >= spaces_.size())
        throw orviServiceError(E_unknown_memory_space_id, kUnknownSpace);
    const OrviMemorySpace& space = spaces_[spaceId];
    uint64_t address = request.getArgU64(kAddress);
    if (address < space.minAddr || address > space.maxAddr)
        throw orviServiceError(E_address_out_of_range, kTranslateOutOfRange);
    for (const MemoryAddressTranslation& t : translations_) {
        // The first entry for the pair decides. If its delegate fails, the request fails, and
        // later entries for the same pair are not tried.
        if (t.inSpaceId != spaceId || t.outSpaceId != outSpaceId) continue;
        std::vector<uint64_t> addresses;
        OrviErrorCode code = t.translateDelegate(spaceId, address, outSpaceId, addresses);
        if (code != E_ok) throw orviServiceError(code, kTranslateFailed);
        OrviU64JsonWriter& w = request.beginResult();
        OrviU64JsonWriterScope scope = w.beginObject();
        // The result is a list, so one input address can map to several output addresses or to
        // none.
        scope.addMember(kAddress, addresses);
        return;
    }
    throw orviServiceError(E_unsupported_translation, kUnsupportedTranslation);
}

// Lists what was declared, in order of declaration, without running a translate delegate.
void OrviInstanceMemory::getUsefulAddressTranslations(OrviServiceRequest& request) {
    OrviU64JsonWriter& w = request.beginResult();
    OrviU64JsonWriterScope array = w.beginArray();
    for (const MemoryAddressTranslation& t : translations_) {
        array.beginElement();
        writeU64Json(w, t);
    }
}

// Unlike checkAccess, it fetches every argument before validating the space, so a problem met
// while fetching is reported ahead of an unknown space id. Width, count and alignment play no
// part, as the query concerns a single address.
void OrviInstanceMemory::getSidebandInfo(OrviServiceRequest& request) {
    uint64_t spaceId = request.getArgU64(kSpaceId);
    uint64_t address = request.getArgU64(kAddress);
    OrviValueMap attrib;
    request.getOptionalArgObject(kAttrib, attrib);
    std::vector<std::string> fields;
    request.getOptionalArgStringArray(kRequest, fields);

    if (spaceId >= spaces_.size()) throw orviServiceError(E_unknown_memory_space_id, kUnknownSpace);
    OrviMemorySpace& space = spaces_[spaceId];
    if (address < space.minAddr || address > space.maxAddr)
        throw orviServiceError(E_address_out_of_range, kSidebandOutOfRange);
    OrviErrorCode code = checkAttributes(space, attrib);
    // Both attribute failures share one text here; the error code still tells a bad name from a
    // bad value.
    if (code != E_ok) throw orviServiceError(code, kInvalidAttribute);
    OrviValueMap result;
    code = space.sidebandDelegate(space, address, attrib, fields, result);
    if (code != E_ok) throw orviServiceError(code, kSidebandFailed);
    writeObjectMap(request.beginResult(), result);
}

}  // namespace r0master
}  // namespace orvi
