// Registers, parameters and memory spaces of a component as Orvi resources and memory spaces,
// and the delegates that carry their values between the two sides.
//
// Values: a numeric resource is (bitWidth + 63) / 64 words, least significant first; a SKIV
// register value travels in 128-bit chunks of 16 bytes, least significant byte first. Memory
// words hold the accessed bytes lowest address first, byte i in bits 8 * (i % 8) and up of word
// i / 8, which on this little-endian host is the words' own byte order.
#include <algorithm>
#include <cstring>
#include <vector>

#include "debug/orvi/adapter/SKIVOrviComponentAdapter.h"
#include "debug/orvi/services/OrviInstanceMemory.h"
#include "debug/orvi/services/OrviInstanceResource.h"
#include "host/SKIVRecords.h"
#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviInstance.h"
#include "protocol/orvi/OrviInstanceServices.h"

namespace orvi {
namespace r0master {

namespace {

using Self = SKIVOrviComponentAdapter;
using ksnapi::SKIVReg_t;
using ksnapi::SKIVReturn_t;

// Turns a component's registers, parameters and memory spaces into Orvi descriptions and later
// carries their values across. The add functions list the component's records, create a resource
// or space for each, and keep the component's own id in subRscId or memorySpaceMap_; the read and
// write delegates use that id to address the component again. addRegisters() and addParameters()
// set the same pair of default delegates, so the registers must all be added before the parameters
// replace them. Values are copied between words and bytes with memcpy or a pointer cast, which is
// right only on a little-endian host, hence this check.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "memory and register words are packed in host byte order");

// memcpy works at any alignment of the byte array. The first byte becomes the lowest: 01 02
// followed by zeros gives 0x0201.
uint64_t wordOf(const uint8_t* bytes) {
    uint64_t w = 0;
    std::memcpy(&w, bytes, 8);
    return w;
}

// Appends the chunks' words and keeps `words` of them.
void appendChunkWords(const std::vector<SKIVReg_t>& chunks, uint64_t words,
                      std::vector<uint64_t>& data) {
    // Entries already in `data` stay untouched; only the words added here are trimmed.
    const size_t before = data.size();
    for (const SKIVReg_t& c : chunks) {
        data.push_back(wordOf(c.bytes));
        data.push_back(wordOf(c.bytes + 8));
    }
    // Every chunk adds two words, which can be one too many: a 192-bit register has 3 words in 2
    // chunks, so the fourth is dropped. The minimum keeps resize() from padding with zeros when
    // more words are wanted than the chunks hold.
    data.resize(before + std::min<uint64_t>(words, data.size() - before));
}

// Looks a resource up again by id, because the delegates are set on the OrviResource entry that
// the resource add-on holds. Throws when there is no such add-on or the id is unknown to it.
OrviResource& resourceOf(OrviInstanceServices& services, uint64_t rscId) {
    OrviInstanceResource* resources = services.get<OrviInstanceResource>();
    OrviResource* resource = resources ? resources->getResourceInfo(rscId) : nullptr;
    if (!resource) throw OrviInternalError("Unknown resource id.");
    return *resource;
}

}  // namespace

// ---- descriptions ----

void SKIVOrviComponentAdapter::addRegisters(OrviInstanceServices& services) {
    // These defaults serve numeric registers of 1 to 128 bits, which fit one chunk. String,
    // zero-width and wide registers get delegates of their own below, and must, since the default
    // reader fetches a single chunk.
    services.setDefaultRegisterReadDelegate(
        ResourceReadDelegate::bind<Self, &Self::readRegister>(this));
    services.setDefaultRegisterWriteDelegate(
        ResourceWriteDelegate::bind<Self, &Self::writeRegister>(this));
    const std::vector<ksnapi::SKIVRegGroup_t> groups = skivListInChunks<ksnapi::SKIVRegGroup_t>(
        [this](uint32_t start, uint32_t desired, uint32_t* actual,
               ksnapi::SKIVRegGroup_t* records) {
            return skiv_->SKIVRegGetGroups(start, desired, actual, records);
        });
    for (const ksnapi::SKIVRegGroup_t& group : groups) {
        const std::vector<ksnapi::SKIVRegInfo_t> registers =
            skivListInChunks<ksnapi::SKIVRegInfo_t>([&](uint32_t start, uint32_t desired,
                                                        uint32_t* actual,
                                                        ksnapi::SKIVRegInfo_t* records) {
                return skiv_->SKIVRegGetMap(group.groupID, start, desired, actual, records);
            });
        for (const ksnapi::SKIVRegInfo_t& reg : registers) {
            // Selected again for every register: a group without registers never appears, and
            // SKIV groups of one name share one Orvi group.
            services.beginResourceGroup(ksnapi::recordText(group.name),
                                        ksnapi::recordText(group.description), ResourceInfo::kNone,
                                        std::string());
            const std::string name = ksnapi::recordText(reg.name);
            const std::string description = ksnapi::recordText(reg.description);
            // The record holds only a pointer to the symbol table, so a missing table counts as no
            // symbols whatever numSymbols says.
            const uint32_t symbolCount = reg.symbols.symbols ? reg.symbols.numSymbols : 0;
            if (reg.display == ksnapi::SKIV_REGTYPE_STRING) {
                OrviResource& r =
                    resourceOf(services, services.addStringRegister(name, description).rscId);
                r.rwMode = rwModeOfAccess(reg.attribute);
                // The register number is kept here because the delegates receive just the resource
                // and build their SKIV records from this field.
                r.subRscId = reg.regNumber;
                r.readDelegate = ResourceReadDelegate::bind<Self, &Self::readStringRegister>(this);
                r.writeDelegate =
                    ResourceWriteDelegate::bind<Self, &Self::writeStringRegister>(this);
                for (uint32_t i = 0; i < symbolCount; ++i) {
                    const char* symbol = reg.symbols.symbols[i] ? reg.symbols.symbols[i] : "";
                    // A string register's enum value is the symbol text itself, whereas a numeric
                    // register below uses the symbol's index.
                    r.enums.push_back(EnumElementInfo{OrviValue(symbol), symbol, std::string()});
                }
                // The numeric type, the bit offset and the delegates chosen by width do not apply
                // to text.
                continue;
            }
            OrviResource& r =
                resourceOf(services, services.addRegister(name, reg.bitsWide, description).rscId);
            r.rwMode = rwModeOfAccess(reg.attribute);
            // Other display kinds keep the type that addRegister() gave the resource.
            if (reg.display == ksnapi::SKIV_REGTYPE_INT)
                r.type = "numericSigned";
            else if (reg.display == ksnapi::SKIV_REGTYPE_FLOAT)
                r.type = "numericFp";
            r.registerInfo.lsbOffset = reg.lsbOffset;
            r.subRscId = reg.regNumber;
            for (uint32_t i = 0; i < symbolCount; ++i) {
                const char* symbol = reg.symbols.symbols[i] ? reg.symbols.symbols[i] : "";
                // The position in the table is the value: the third symbol stands for 2. A null
                // entry still takes its place with an empty name, so the symbols after it keep
                // their values.
                r.enums.push_back(EnumElementInfo{OrviValue::fromU64(i), symbol, std::string()});
            }
            // Width picks the delegates. Up to 128 bits the one-chunk defaults stay; 129 bits
            // already need 3 words and so 2 chunks, which the wide pair handles. At width 0 only
            // the reader is replaced.
            if (reg.bitsWide == 0) {
                r.readDelegate =
                    ResourceReadDelegate::bind<Self, &Self::readZeroWidthRegister>(this);
            } else if (reg.bitsWide > 128) {
                r.readDelegate = ResourceReadDelegate::bind<Self, &Self::readWideRegister>(this);
                r.writeDelegate = ResourceWriteDelegate::bind<Self, &Self::writeWideRegister>(this);
            }
        }
    }
}

void SKIVOrviComponentAdapter::addParameters(OrviInstanceServices& services) {
    const std::vector<ksnapi::SKIVParameterInfo_t> parameters =
        skivListInChunks<ksnapi::SKIVParameterInfo_t>([this](uint32_t start, uint32_t desired,
                                                             uint32_t* actual,
                                                             ksnapi::SKIVParameterInfo_t* records) {
            return skiv_->SKIVGetParameters(start, desired, actual, records);
        });
    // Leaving before the group is begun keeps an empty parameter group out of the instance, and
    // leaves the default delegates alone.
    if (parameters.empty()) return;
    // From here on the defaults mean parameters. The numeric parameters below rely on them, while
    // string parameters set their own pair.
    services.setDefaultRegisterReadDelegate(
        ResourceReadDelegate::bind<Self, &Self::readParameter>(this));
    services.setDefaultRegisterWriteDelegate(
        ResourceWriteDelegate::bind<Self, &Self::writeParameter>(this));
    services.beginResourceGroup(kParametersGroup, kParametersGroupDescription, ResourceInfo::kNone,
                                std::string());
    for (const ksnapi::SKIVParameterInfo_t& p : parameters) {
        const std::string name = ksnapi::recordText(p.name);
        const std::string description = ksnapi::recordText(p.description);
        ResourceInfo* info;
        // Each branch creates the resource with its default value and points `info` at it, so that
        // the id and access mode can be set once for all three kinds after the branches.
        if (p.dataType == ksnapi::SKIV_PARAM_STRING) {
            OrviResource& r =
                resourceOf(services, services.addStringParameter(name, description).rscId);
            r.readDelegate = ResourceReadDelegate::bind<Self, &Self::readStringParameter>(this);
            r.writeDelegate = ResourceWriteDelegate::bind<Self, &Self::writeStringParameter>(this);
            r.parameterInfo.defaultString = ksnapi::recordText(p.defaultString);
            info = &r;
        } else if (p.dataType == ksnapi::SKIV_PARAM_BOOL) {
            // Width 1 is more than a description: readParameter() and writeParameter() recognise a
            // boolean by it and pass the matching SKIV type. The default is reduced to 0 or 1.
            info = &services.addParameter(name, 1, description);
            info->parameterInfo.defaultData = {p.defaultValue != 0 ? 1u : 0u};
        } else {
            info = &services.addParameter(name, 64, description);
            // Signed only when the bounds form a real range that goes below zero. Bounds of -5 and
            // 10 give a signed parameter; 0 and 10, or two equal bounds, leave the type as it is.
            if (p.minValue < p.maxValue && p.minValue < 0) info->type = "numericSigned";
            info->parameterInfo.defaultData = {uint64_t(p.defaultValue)};
            // Bounds are stored as two's complement words, so a minimum of -5 becomes
            // 0xFFFFFFFFFFFFFFFB and has to be read back as signed.
            info->parameterInfo.min = {uint64_t(p.minValue)};
            info->parameterInfo.max = {uint64_t(p.maxValue)};
        }
        info->subRscId = p.id;
        // A parameter that cannot change at run time is shown as read-only as well as marked
        // initOnly.
        const bool initOnly = p.isRunTime == 0;
        info->parameterInfo.initOnly = initOnly;
        info->rwMode = initOnly ? "r" : "";
    }
}

void SKIVOrviComponentAdapter::addMemorySpaces(OrviInstanceServices& services) {
    const std::vector<ksnapi::SKIVMemSpaceInfo_t> spaces =
        skivListInChunks<ksnapi::SKIVMemSpaceInfo_t>([this](uint32_t start, uint32_t desired,
                                                            uint32_t* actual,
                                                            ksnapi::SKIVMemSpaceInfo_t* records) {
            return skiv_->SKIVMemGetSpaces(start, desired, actual, records);
        });
    // Checked before the memory add-on is asked for, so a component without memory spaces does not
    // fail on an instance that lacks one.
    if (spaces.empty()) return;
    OrviInstanceMemory* memory = services.get<OrviInstanceMemory>();
    if (!memory) throw OrviInternalError("No memory add-on is available for this instance");
    memory->setDefaultReadDelegate(MemoryReadDelegate::bind<Self, &Self::readMemory>(this));
    memory->setDefaultWriteDelegate(MemoryWriteDelegate::bind<Self, &Self::writeMemory>(this));
    for (const ksnapi::SKIVMemSpaceInfo_t& s : spaces) {
        OrviMemorySpace& space = memory->addMemorySpace(ksnapi::recordText(s.memSpaceName));
        space.description = ksnapi::recordText(s.description);
        space.minAddr = s.minAddress;
        space.maxAddr = s.maxAddress;
        space.endianness = endiannessName(s.endianness);
        // Links the id the memory add-on gave the space to the component's own id. readMemory()
        // and writeMemory() refuse a space that has no entry here.
        memorySpaceMap_[space.spaceId] = s.memSpaceId;
    }
}

// ---- registers ----

OrviErrorCode SKIVOrviComponentAdapter::readRegister(const ResourceInfo& resource,
                                                     ResourceReadResult& result) {
    if (!skiv_) return E_error_reading_resource;
    std::vector<SKIVReg_t> chunk(1);
    chunk[0].regNumber = uint32_t(resource.subRscId);
    uint32_t read = 0;
    const SKIVReturn_t status = skiv_->SKIVRegRead(1, chunk.data(), &read, true);
    // The words are appended before the status is examined, so the result holds data even when an
    // error is returned; callers must go by the code. A 32-bit register keeps one of the chunk's
    // two words, a 128-bit one both.
    appendChunkWords(chunk, resourceWordCount(resource.bitWidth), result.data);
    return status == ksnapi::SKIV_STATUS_OK ? E_ok : E_error_reading_resource;
}

OrviErrorCode SKIVOrviComponentAdapter::readZeroWidthRegister(const ResourceInfo&,
                                                              ResourceReadResult&) {
    // Asks the component for zero registers: there is no value to fetch, but its status still
    // decides whether the read succeeds. The result is left unchanged, and the record serves only
    // as a valid pointer.
    if (!skiv_) return E_error_reading_resource;
    SKIVReg_t record;
    uint32_t read = 0;
    const SKIVReturn_t status = skiv_->SKIVRegRead(0, &record, &read, true);
    return status == ksnapi::SKIV_STATUS_OK ? E_ok : E_error_reading_resource;
}

OrviErrorCode SKIVOrviComponentAdapter::readWideRegister(const ResourceInfo& resource,
                                                         ResourceReadResult& result) {
    const uint64_t words = resourceWordCount(resource.bitWidth);
    // Rounds up to whole chunks of two words: 192 bits are 3 words and take 2 chunks, and
    // appendChunkWords() drops the unused upper half of the second.
    const uint64_t chunks = (words + 1) / 2;
    // Tested before the records are allocated. At the limit the last index is 0xFFFF, the highest
    // that offset128 can hold; one chunk more would wrap to 0 and address the first chunk again.
    if (!skiv_ || chunks > kMaxRegisterChunks) return E_error_reading_resource;
    std::vector<SKIVReg_t> records(chunks);
    // All records name the same register and differ in offset128, so one call fetches the whole
    // value.
    for (uint64_t i = 0; i < chunks; ++i) {
        records[i].regNumber = uint32_t(resource.subRscId);
        records[i].offset128 = uint16_t(i);
    }
    uint32_t read = 0;
    const SKIVReturn_t status = skiv_->SKIVRegRead(uint32_t(chunks), records.data(), &read, true);
    appendChunkWords(records, words, result.data);
    return status == ksnapi::SKIV_STATUS_OK ? E_ok : E_error_reading_resource;
}

OrviErrorCode SKIVOrviComponentAdapter::writeRegisterChunks(const ResourceInfo& resource,
                                                            const ResourceWriteValue& value,
                                                            uint64_t chunks) {
    // The same bound as for reading, for the same 16-bit chunk index.
    if (!skiv_ || chunks > kMaxRegisterChunks) return E_error_writing_resource;
    // Words beyond the value's own are zero; the resource service has checked that the request
    // holds `words` of them.
    const uint64_t words = value.data ? resourceWordCount(resource.bitWidth) : 0;
    std::vector<SKIVReg_t> records(chunks);
    for (uint64_t i = 0; i < chunks; ++i) {
        records[i].regNumber = uint32_t(resource.subRscId);
        records[i].offset128 = uint16_t(i);
        for (uint64_t half = 0; half < 2; ++half) {
            // Word j goes into half j % 2 of chunk j / 2, so word 3 fills the upper 8 bytes of
            // chunk 1. With 3 words in 2 chunks the test below stops that last copy from reading
            // past the request's data.
            const uint64_t j = 2 * i + half;
            if (j < words) std::memcpy(records[i].bytes + 8 * half, &value.data[j], 8);
        }
    }
    uint32_t written = 0;
    const SKIVReturn_t status =
        skiv_->SKIVRegWrite(uint32_t(chunks), records.data(), &written, true);
    return status == ksnapi::SKIV_STATUS_OK ? E_ok : E_error_writing_resource;
}

OrviErrorCode SKIVOrviComponentAdapter::writeRegister(const ResourceInfo& resource,
                                                      const ResourceWriteValue& value) {
    // One chunk carries the two words of a register of up to 128 bits; a 32-bit register fills
    // just the first.
    return writeRegisterChunks(resource, value, 1);
}

OrviErrorCode SKIVOrviComponentAdapter::writeWideRegister(const ResourceInfo& resource,
                                                          const ResourceWriteValue& value) {
    // The chunk count is rounded as in readWideRegister(), so both directions cover the same
    // bytes.
    return writeRegisterChunks(resource, value, (resourceWordCount(resource.bitWidth) + 1) / 2);
}

OrviErrorCode SKIVOrviComponentAdapter::readStringRegister(const ResourceInfo& resource,
                                                           ResourceReadResult& result) {
    if (!skiv_) return E_error_reading_resource;
    // The length is not known beforehand, so chunks are fetched one at a time until one contains a
    // NUL. A 20-character text gives 16 characters, then 4 and the end; a 16-character text needs
    // a second chunk that starts with the NUL.
    std::string text;
    // A failing call ends the text, and so does the chunk bound: a component that keeps
    // answering 16 characters, or keeps failing with a full chunk, cannot hold us here.
    for (uint32_t k = 0; k < kMaxStringRegisterChunks; ++k) {
        // A fresh record for each chunk, so that no characters of the previous one are left in it.
        SKIVReg_t record;
        record.regNumber = uint32_t(resource.subRscId);
        record.offset128 = uint16_t(k);
        uint32_t read = 0;
        if (skiv_->SKIVRegRead(1, &record, &read, true) != ksnapi::SKIV_STATUS_OK)
            return E_error_reading_resource;
        // A full chunk has no terminator, so the scan must be bounded by the 16 bytes.
        const size_t length = strnlen(reinterpret_cast<const char*>(record.bytes), 16);
        text.append(reinterpret_cast<const char*>(record.bytes), length);
        if (length < 16) {
            // The text reaches the result only once its end has been seen; on the error paths the
            // part collected so far is discarded.
            result.strings.push_back(text);
            return E_ok;
        }
    }
    // Reached after 4096 full chunks, that is 65536 characters without a NUL.
    return E_error_reading_resource;
}

OrviErrorCode SKIVOrviComponentAdapter::writeStringRegister(const ResourceInfo& resource,
                                                            const ResourceWriteValue& value) {
    if (!skiv_ || !value.string) return E_error_writing_resource;
    // The text and its NUL in chunks of 16 bytes, the last one zero-filled.
    const std::string& text = *value.string;
    // The added chunk guarantees room for the NUL: 20 characters take 2 chunks, 16 also take 2
    // with the second all zero, and an empty text takes 1.
    const uint64_t chunks = text.size() / 16 + 1;
    if (chunks > kMaxRegisterChunks) return E_error_writing_resource;
    std::vector<SKIVReg_t> records(chunks);
    for (uint64_t i = 0; i < chunks; ++i) {
        records[i].regNumber = uint32_t(resource.subRscId);
        records[i].offset128 = uint16_t(i);
        const size_t from = size_t(16 * i);
        // `from` cannot pass the end of the text, since the last index is size / 16, so the
        // subtraction does not wrap. For 16 characters the second chunk copies 0 bytes.
        std::memcpy(records[i].bytes, text.data() + from, std::min<size_t>(16, text.size() - from));
    }
    uint32_t written = 0;
    const SKIVReturn_t status =
        skiv_->SKIVRegWrite(uint32_t(chunks), records.data(), &written, true);
    return status == ksnapi::SKIV_STATUS_OK ? E_ok : E_error_writing_resource;
}

// ---- parameters ----

OrviErrorCode SKIVOrviComponentAdapter::readParameterValue(const ResourceInfo& resource,
                                                           uint32_t dataType,
                                                           ksnapi::SKIVParameterValue_t& value) {
    if (!skiv_) return E_error_reading_resource;
    // Sets the id and type the component is asked for. The value is meaningful to the callers only
    // when E_ok is returned.
    value = ksnapi::SKIVParameterValue_t(uint32_t(resource.subRscId), dataType, 0, nullptr);
    uint32_t read = 0;
    return skiv_->SKIVGetParameterValues(1, &read, &value) == ksnapi::SKIV_STATUS_OK
               ? E_ok
               : E_error_reading_resource;
}

OrviErrorCode SKIVOrviComponentAdapter::readParameter(const ResourceInfo& resource,
                                                      ResourceReadResult& result) {
    ksnapi::SKIVParameterValue_t value;
    // The width chosen in addParameters() is the only trace of the parameter's type here: 1 bit
    // means boolean, anything else integer.
    const uint32_t type = resource.bitWidth == 1 ? ksnapi::SKIV_PARAM_BOOL : ksnapi::SKIV_PARAM_INT;
    const OrviErrorCode code = readParameterValue(resource, type, value);
    // Nothing is appended on failure, unlike in readRegister(). A negative value is passed on as
    // its two's complement word, so -1 arrives with all bits set.
    if (code == E_ok) result.data.push_back(uint64_t(value.intValue));
    return code;
}

OrviErrorCode SKIVOrviComponentAdapter::readStringParameter(const ResourceInfo& resource,
                                                            ResourceReadResult& result) {
    ksnapi::SKIVParameterValue_t value;
    // The type is fixed here because this delegate is bound to string parameters alone.
    const OrviErrorCode code = readParameterValue(resource, ksnapi::SKIV_PARAM_STRING, value);
    if (code == E_ok) result.strings.push_back(ksnapi::recordText(value.stringValue));
    return code;
}

OrviErrorCode SKIVOrviComponentAdapter::writeParameter(const ResourceInfo& resource,
                                                       const ResourceWriteValue& value) {
    if (!skiv_) return E_error_writing_resource;
    // Must match the choice in readParameter(), so that a parameter is written with the type it is
    // read with.
    const uint32_t type = resource.bitWidth == 1 ? ksnapi::SKIV_PARAM_BOOL : ksnapi::SKIV_PARAM_INT;
    ksnapi::SKIVParameterValue_t record(uint32_t(resource.subRscId), type,
                                        value.data ? int64_t(value.data[0]) : 0, nullptr);
    // 16 KiB: kept off the stack of the thread that serves the instance.
    auto error = std::make_unique<ksnapi::SKIVFactoryErrorMessage_t>(0, 0xFFFFFFFFu, nullptr, 0);
    // The component may fill in an error message, but it is dropped: the caller learns only that
    // the write failed.
    return skiv_->SKIVSetParameters(1, &record, error.get()) == ksnapi::SKIV_STATUS_OK
               ? E_ok
               : E_error_writing_resource;
}

OrviErrorCode SKIVOrviComponentAdapter::writeStringParameter(const ResourceInfo& resource,
                                                             const ResourceWriteValue& value) {
    if (!skiv_ || !value.string) return E_error_writing_resource;
    ksnapi::SKIVParameterValue_t record(uint32_t(resource.subRscId), ksnapi::SKIV_PARAM_STRING, 0,
                                        nullptr);
    // The record's text field has a fixed size. The copy stops one byte short of it to leave room
    // for the NUL, so a longer text is cut and the write still goes ahead.
    const size_t length = std::min<size_t>(value.string->size(), sizeof record.stringValue - 1);
    std::memcpy(record.stringValue, value.string->data(), length);
    auto error = std::make_unique<ksnapi::SKIVFactoryErrorMessage_t>(0, 0xFFFFFFFFu, nullptr, 0);
    return skiv_->SKIVSetParameters(1, &record, error.get()) == ksnapi::SKIV_STATUS_OK
               ? E_ok
               : E_error_writing_resource;
}

// ---- memory ----

namespace {

// The byte count of an access the SKIV call can carry and we are willing to build, or 0.
uint64_t accessBytes(uint64_t byteWidth, uint64_t count) {
    // Both numbers are passed to the component as 32-bit values, so larger ones would be
    // truncated. Refusing a width of 0 here also protects the division below.
    if (byteWidth == 0 || byteWidth > 0xFFFFFFFFu || count > 0xFFFFFFFFu) return 0;
    // Dividing the limit avoids a product that could overflow. Were the limit 100 bytes and the
    // width 8, 12 units would pass and 13 would be refused.
    if (count > OrviInstanceMemory::kMaxRequestBytes / byteWidth) return 0;
    // A count of 0 also yields 0, so callers treat an empty access as a size error.
    return byteWidth * count;
}

// Reports each unit the component did not reach as a pair, address then code. With address 0x1000,
// width 4, count 4 and 2 units done, the pairs are for 0x1008 and 0x100C. The cast through int64_t
// keeps the sign of a negative code.
void appendMissingUnits(uint64_t address, uint64_t byteWidth, uint64_t count, uint32_t done,
                        OrviErrorCode code, std::vector<uint64_t>& errors) {
    for (uint64_t i = done; i < count; ++i) {
        errors.push_back(address + byteWidth * i);
        errors.push_back(uint64_t(int64_t(code)));
    }
}

}  // namespace

OrviErrorCode SKIVOrviComponentAdapter::readMemory(const MemorySpaceInfo& space, uint64_t address,
                                                   uint64_t byteWidth, uint64_t count,
                                                   const OrviValueMap&, MemoryReadResult& result) {
    if (count > 0xFFFFFFFFu) return E_data_size_error;
    const uint64_t bytes = accessBytes(byteWidth, count);
    if (bytes == 0) return E_data_size_error;
    uint32_t memSpaceId = 0;
    // The lookup also completes a pending first-use description, and turns the Orvi space id into
    // the component's.
    if (!skiv_ || !findSKIVMemorySpace(space.spaceId, memSpaceId)) return E_unknown_memory_space_id;
    ksnapi::SKIVAddrComplete_t start;
    start.overlay = 0;
    start.location.spaceId = memSpaceId;
    start.location.addr = address;
    // Rounded up to whole words and zeroed first: 3 units of 4 bytes make 12 bytes in 2 words,
    // with the last 4 bytes zero. Units that the component does not fill read as zero too.
    result.data.assign((bytes + 7) / 8, 0);
    uint32_t read = 0;
    const SKIVReturn_t status =
        skiv_->SKIVMemRead(start, uint32_t(count), uint32_t(byteWidth),
                           reinterpret_cast<uint8_t*>(result.data.data()), &read, 0);
    // A short read is not a failure of the whole call. The units that were read stay in the data,
    // the others are listed with the code made from the status, and E_ok is returned, so callers
    // must look at result.error as well.
    if (read < count)
        appendMissingUnits(address, byteWidth, count, read, memoryStatusToOrviError(status),
                           result.error);
    return E_ok;
}

OrviErrorCode SKIVOrviComponentAdapter::writeMemory(const MemorySpaceInfo& space, uint64_t address,
                                                    uint64_t byteWidth, uint64_t count,
                                                    const OrviValueMap&,
                                                    const std::vector<uint64_t>& data,
                                                    MemoryWriteResult& result) {
    if (count > 0xFFFFFFFFu) return E_data_size_error;
    const uint64_t bytes = accessBytes(byteWidth, count);
    // The component reads byteWidth * count bytes: the request must hold them.
    if (bytes == 0 || data.size() < (bytes + 7) / 8) return E_data_size_error;
    uint32_t memSpaceId = 0;
    if (!skiv_ || !findSKIVMemorySpace(space.spaceId, memSpaceId)) return E_unknown_memory_space_id;
    ksnapi::SKIVAddrComplete_t start;
    start.overlay = 0;
    start.location.spaceId = memSpaceId;
    start.location.addr = address;
    uint32_t written = 0;
    const SKIVReturn_t status =
        skiv_->SKIVMemWrite(start, uint32_t(count), uint32_t(byteWidth),
                            reinterpret_cast<const uint8_t*>(data.data()), &written, 0);
    // As for reads, the count of finished units decides: a write that stops after 2 of 4 units
    // lists the last two in result.error and still returns E_ok.
    if (written < count)
        appendMissingUnits(address, byteWidth, count, written, memoryStatusToOrviError(status),
                           result.error);
    return E_ok;
}

}  // namespace r0master
}  // namespace orvi
