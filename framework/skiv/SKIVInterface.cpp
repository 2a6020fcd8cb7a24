#include "framework/skiv/SKIVInterface.h"

#include <cstring>

namespace tv {

namespace {

uint32_t callRead(void* o, uint32_t value, void* data, uint64_t argument) {
    return static_cast<SKIVInterface*>(o)->readRegister(value, data, argument);
}
uint32_t callWrite(void* o, uint32_t value, void* data, uint64_t argument) {
    return static_cast<SKIVInterface*>(o)->writeRegister(value, data, argument);
}

// The base calls these with the binding entry as the register's storage.
tq::AccessFuncResult entryRead(void*, void* storage, uint8_t* bytes, bool doSideEffects) {
    auto* b = static_cast<RegisterBinding*>(storage);
    return b->read.function ? b->read.function(b->read.object, b->value, bytes, doSideEffects) : 0;
}
tq::AccessFuncResult entryWrite(void*, void* storage, uint8_t* bytes, bool doSideEffects) {
    auto* b = static_cast<RegisterBinding*>(storage);
    return b->write.function ? b->write.function(b->write.object, b->value, bytes, doSideEffects)
                             : 0;
}

}  // namespace

SKIVInterface::SKIVInterface(const std::string& name, tq::ComponentBase* engine)
    : tq::SKIVBase(name, engine) {
    read_ = {this, &callRead};
    write_ = {this, &callWrite};
}

SKIVInterface::~SKIVInterface() = default;

uint32_t SKIVInterface::readRegister(uint32_t, void*, uint64_t) { return 0; }
uint32_t SKIVInterface::writeRegister(uint32_t, void*, uint64_t) { return 0; }

void SKIVInterface::setRegisterGroup(const std::string& group, RegisterAccessDelegate readBinding,
                                     RegisterAccessDelegate writeBinding, bool groupFlag) {
    group_ = group;
    if (!readBinding.empty()) read_ = readBinding;
    if (!writeBinding.empty()) write_ = writeBinding;
    groupFlag_ = groupFlag;
}

std::vector<std::string> SKIVInterface::splitSymbols(const std::string& symbols) {
    std::vector<std::string> out;
    if (symbols.empty()) return out;
    size_t start = 0;
    for (;;) {
        const size_t comma = symbols.find(',', start);
        out.push_back(
            symbols.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

RegisterBinding& SKIVInterface::newBinding(const std::string& name,
                                           const std::string& description) {
    std::unique_ptr<RegisterBinding> b(new RegisterBinding);
    b->group = group_;
    b->name = name;
    b->description = description;
    b->read = read_;
    b->write = write_;
    b->index = static_cast<uint32_t>(bindings_.size());
    bindings_.push_back(std::move(b));
    return *bindings_.back();
}

uint32_t SKIVInterface::defineRegister(RegisterBinding& b, uint32_t bitWidth, uint32_t display,
                                       uint32_t accessMode, bool flag, const char* format,
                                       int32_t offset, bool accessFunctions) {
    b.symbolTexts.clear();
    for (const std::string& s : b.symbols) b.symbolTexts.push_back(s.c_str());
    RegisterEntry e;
    e.name = b.name.c_str();
    e.groups = b.group.c_str();
    e.registerId = b.index;
    e.bitsWide = bitWidth;
    e.display = display;
    e.description = b.description.c_str();
    e.attribute = accessMode;
    e.hasSideEffects = flag;
    e.fpFormat = format;
    e.numSymbols = static_cast<uint32_t>(b.symbolTexts.size());
    e.symbols = b.symbolTexts.empty() ? nullptr : b.symbolTexts.data();
    e.isPseudo = groupFlag_;
    e.lsbOffset = offset < 0 ? 0 : static_cast<uint32_t>(offset);
    RegisterAccess access;
    if (accessFunctions) {
        access.storage = &b;
        access.readFunc = {this, &entryRead};
        access.writeFunc = {this, &entryWrite};
    }
    AddRegister(e, access);
    return b.index;
}

uint32_t SKIVInterface::addRegister(const std::string& name, uint32_t value, uint32_t bitWidth,
                                    const std::string& description, uint32_t accessMode, bool flag,
                                    uint32_t displayKind, int32_t offset) {
    RegisterBinding& b = newBinding(name, description);
    b.value = value;
    last_ = &b;
    return defineRegister(b, bitWidth, displayKind, accessMode, flag, nullptr, offset, true);
}

uint32_t SKIVInterface::addFloatRegister(const std::string& name, uint32_t value, uint32_t bitWidth,
                                         const std::string& description, uint32_t accessMode,
                                         bool flag) {
    RegisterBinding& b = newBinding(name, description);
    b.value = value;
    last_ = &b;
    return defineRegister(b, bitWidth, ksnapi::SKIV_REGTYPE_FLOAT, accessMode, flag, "%g", -1,
                          true);
}

uint32_t SKIVInterface::addSymbolicRegister(const std::string& name, uint32_t value,
                                            uint32_t bitWidth, const std::string& description,
                                            const std::string& symbols, uint32_t accessMode,
                                            bool flag, int32_t offset) {
    RegisterBinding& b = newBinding(name, description);
    b.value = value;
    b.symbols = splitSymbols(symbols);
    last_ = &b;
    return defineRegister(b, bitWidth, ksnapi::SKIV_REGTYPE_SYMBOL, accessMode, flag, nullptr,
                          offset, true);
}

uint32_t SKIVInterface::addStringRegister(const std::string& name, uint32_t value,
                                          uint32_t bitWidth, const std::string& description,
                                          uint32_t accessMode, bool flag) {
    RegisterBinding& b = newBinding(name, description);
    b.value = value;
    last_ = &b;
    return defineRegister(b, bitWidth, ksnapi::SKIV_REGTYPE_STRING, accessMode, flag, nullptr, -1,
                          false);
}

uint32_t SKIVInterface::defineField(RegisterBinding& b, uint32_t lsbOffset, uint32_t bitWidth,
                                    uint32_t display, bool flag) {
    b.symbolTexts.clear();
    for (const std::string& s : b.symbols) b.symbolTexts.push_back(s.c_str());
    if (last_) {
        b.read = last_->read;
        b.write = last_->write;
        b.value = last_->value;
        AddRegister(b.name.c_str(), last_->index, bitWidth, display, b.description.c_str(),
                    lsbOffset, flag, nullptr, static_cast<uint32_t>(b.symbolTexts.size()),
                    b.symbolTexts.empty() ? nullptr : b.symbolTexts.data());
    }
    return b.index;
}

uint32_t SKIVInterface::addField(const std::string& name, uint32_t lsbOffset, uint32_t bitWidth,
                                 const std::string& description, bool flag, uint32_t displayKind) {
    return defineField(newBinding(name, description), lsbOffset, bitWidth, displayKind, flag);
}

uint32_t SKIVInterface::addSymbolicField(const std::string& name, uint32_t lsbOffset,
                                         uint32_t bitWidth, const std::string& description,
                                         const std::string& symbols, bool flag) {
    RegisterBinding& b = newBinding(name, description);
    b.symbols = splitSymbols(symbols);
    return defineField(b, lsbOffset, bitWidth, ksnapi::SKIV_REGTYPE_SYMBOL, flag);
}

std::string SKIVInterface::getRegisterName(uint32_t index) const {
    return index < bindings_.size() ? bindings_[index]->name : std::string();
}

const RegisterBinding* SKIVInterface::getBinding(uint32_t index) const {
    return index < bindings_.size() ? bindings_[index].get() : nullptr;
}

void SKIVInterface::createDefaultParameterStore(
    const tq::Params& values, const std::vector<ksnapi::SKIVParameterInfo_t>& infos) {
    installParameterStore(infos.data(), static_cast<uint32_t>(infos.size()), values);
}

tq::AccessFuncResult SKIVInterface::RegisterRead(uint32_t index, uint64_t* data,
                                                 uint64_t argument) {
    if (index < bindings_.size()) {
        RegisterBinding& b = *bindings_[index];
        if (b.read.function) b.read.function(b.read.object, b.value, data, argument);
    }
    return 0;
}

tq::AccessFuncResult SKIVInterface::RegisterWrite(uint32_t index, uint64_t* data,
                                                  uint64_t argument) {
    if (index < bindings_.size()) {
        RegisterBinding& b = *bindings_[index];
        if (b.write.function) b.write.function(b.write.object, b.value, data, argument);
    }
    return 0;
}

tq::AccessFuncResult SKIVInterface::RegisterReadString(uint32_t index, std::string& text,
                                                       uint64_t argument) {
    if (index >= bindings_.size()) return ksnapi::SKIV_STATUS_ArgNotSupported;
    RegisterBinding& b = *bindings_[index];
    if (!b.read.function) return ksnapi::SKIV_STATUS_GeneralError;
    char buffer[kTextRegisterBytes] = {};
    const uint32_t status = b.read.function(b.read.object, b.value, buffer, argument);
    buffer[kTextRegisterBytes - 1] = '\0';
    text = buffer;
    return status;
}

tq::AccessFuncResult SKIVInterface::RegisterWriteString(uint32_t index, std::string& text,
                                                        uint64_t argument) {
    if (index >= bindings_.size()) return ksnapi::SKIV_STATUS_ArgNotSupported;
    RegisterBinding& b = *bindings_[index];
    if (!b.write.function) return ksnapi::SKIV_STATUS_GeneralError;
    return b.write.function(b.write.object, b.value, &text[0], argument);
}

}  // namespace tv
