// The holder's short way to describe registers and parameters, on the resource add-on.
#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviInstanceServices.h"

namespace orvi {
namespace r0master {

// The cast goes sideways from the add-on base to the publishing interface. It yields null both
// when the slot has no add-on and when the add-on does not implement the interface, so either case
// ends in the exception and callers need no null check.
OrviResourceAddOnInterface& OrviInstanceServices::resources() {
    auto* resources = dynamic_cast<OrviResourceAddOnInterface*>(getAddOn(kResource));
    if (!resources) throw OrviInternalError("No resource add-on is available for this instance");
    return *resources;
}

void OrviInstanceServices::beginResourceGroup(const std::string& name,
                                              const std::string& description,
                                              uint64_t startSubRscId, const std::string& cname) {
    resources().beginResourceGroup(name, description, startSubRscId, cname);
}

// The reference points into the add-on's records, which may move when a resource is added. Use it
// at once and keep the rscId for later.
ResourceInfo& OrviInstanceServices::resourceInfo(uint64_t rscId) {
    ResourceInfo* resource = resources().findResource(rscId);
    if (!resource) throw OrviInternalError("Unknown resource id.");
    return *resource;
}

ResourceInfo& OrviInstanceServices::addResource(const std::string& type, const std::string& name,
                                                const std::string& description,
                                                const ResourceReadDelegate& read,
                                                const ResourceWriteDelegate& write) {
    return resources().addResourceWithAccess(type, name, description, read, write);
}

void OrviInstanceServices::noteRegister(uint64_t rscId) {
    // Looks the add-on up without creating it, so describing registers does not bring register
    // events into being. A register added before that add-on exists is not announced here.
    if (auto* observer = dynamic_cast<OrviRegisterObserverInterface*>(findAddOn(kRegisterEvent)))
        observer->registerAdded(rscId);
}

// Finish with the returned reference before adding the next resource, as the record may move then.
ResourceInfo& OrviInstanceServices::addParameter(const std::string& name, uint64_t bitWidth,
                                                 const std::string& description) {
    ResourceInfo& info = addResource("", name, description, defaultRead_, defaultWrite_);
    info.bitWidth = bitWidth;
    info.isParameter = true;
    return info;
}

ResourceInfo& OrviInstanceServices::addStringParameter(const std::string& name,
                                                       const std::string& description) {
    ResourceInfo& info = addResource(OrviResourceAddOnInterface::kStringType, name, description,
                                     defaultRead_, defaultWrite_);
    info.isParameter = true;
    return info;
}

OrviRegisterHandle OrviInstanceServices::addRegister(const std::string& name, uint64_t bitWidth,
                                                     const std::string& description,
                                                     uint64_t addressOffset, uint64_t canonicalRn) {
    ResourceInfo& info = addResource("", name, description, defaultRead_, defaultWrite_);
    info.bitWidth = bitWidth;
    info.isRegister = true;
    // All ones is the absent mark because 0 is a real offset: passing 0 stores 0 and sets
    // hasAddressOffset, while kNone leaves both members as they were.
    if (addressOffset != ResourceInfo::kNone) {
        info.registerInfo.addressOffset = addressOffset;
        info.registerInfo.hasAddressOffset = true;
    }
    if (canonicalRn != ResourceInfo::kNone) {
        info.registerInfo.canonicalRn = canonicalRn;
        info.registerInfo.hasCanonicalRn = true;
    }
    // Told last, so that an observer looking the id up finds the width, offset and canonical
    // number already in the record.
    noteRegister(info.rscId);
    return OrviRegisterHandle{info.rscId, this};
}

OrviRegisterHandle OrviInstanceServices::addStringRegister(const std::string& name,
                                                           const std::string& description) {
    // No bit width is given here, so the record keeps the one addResourceWithAccess left in it.
    // The same holds for string parameters and no-value registers.
    ResourceInfo& info = addResource(OrviResourceAddOnInterface::kStringType, name, description,
                                     defaultRead_, defaultWrite_);
    info.isRegister = true;
    noteRegister(info.rscId);
    return OrviRegisterHandle{info.rscId, this};
}

OrviRegisterHandle OrviInstanceServices::addNoValueRegister(const std::string& name,
                                                            const std::string& description,
                                                            const std::string& format) {
    ResourceInfo& info = addResource(OrviResourceAddOnInterface::kNoValueType, name, description,
                                     defaultRead_, defaultWrite_);
    info.format = format;
    info.isRegister = true;
    noteRegister(info.rscId);
    return OrviRegisterHandle{info.rscId, this};
}

// A default-constructed handle has a null services pointer, so this may be called only on a handle
// returned by one of the add methods.
ResourceInfo& OrviRegisterHandle::info() const { return services->resourceInfo(rscId); }

// Builds a field as a resource of its own that borrows the register's access. For example,
// lsbOffset 4 and bitWidth 3 describe bits 4 to 6 of the register. Nothing checks that the field
// fits inside the register or keeps clear of other fields.
OrviFieldHandle OrviRegisterHandle::addField(const std::string& name, uint64_t lsbOffset,
                                             uint64_t bitWidth,
                                             const std::string& description) const {
    ResourceInfo* reg = services->resources().findResource(rscId);
    ResourceReadDelegate read;
    ResourceWriteDelegate write;
    if (!reg || !services->resources().findAccess(rscId, read, write))
        throw OrviInternalError("Unknown resource id.");
    // Copied before the field is added, because adding it may move the register's record and leave
    // reg dangling. The field gets the mode as it is now, so set rwMode on the register before
    // adding fields: a later change there does not reach them.
    std::string rwMode = reg->rwMode;
    ResourceInfo& field = services->addResource("", name, description, read, write);
    field.parentRscId = rscId;
    field.rwMode = rwMode;
    field.registerInfo.lsbOffset = lsbOffset;
    field.bitWidth = bitWidth;
    field.isRegister = true;
    return OrviFieldHandle{field.rscId, *this};
}

OrviFieldHandle OrviRegisterHandle::addField(const std::string& name, uint64_t bitWidth,
                                             const std::string& description) const {
    // Stores all ones as lsbOffset, which marks the position as not given and is different from a
    // field that starts at bit 0.
    return addField(name, ResourceInfo::kNone, bitWidth, description);
}

// Uses the field's own rscId. The register handle inside serves only to reach the holder.
ResourceInfo& OrviFieldHandle::info() const { return reg.services->resourceInfo(rscId); }

}  // namespace r0master
}  // namespace orvi
