// The debug interface of hand-written components: registers described by name within a
// current group whose read and write delegates serve them. Each register or field remembers
// its delegates and a 32-bit value of the component's choosing (an offset or a number).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/skiv/SKIVBase.h"

namespace tv {

struct RegisterAccessDelegate {
    using Function = uint32_t (*)(void* object, uint32_t value, void* data, uint64_t argument);
    void* object = nullptr;
    Function function = nullptr;
    bool empty() const { return object == nullptr && function == nullptr; }
};

struct RegisterBinding {
    RegisterAccessDelegate read;
    RegisterAccessDelegate write;
    uint32_t value = 0;
    std::string group, name, description;
    std::vector<std::string> symbols;
    std::vector<const char*> symbolTexts;  // points into `symbols`
    uint32_t index = 0;
};

class SKIVInterface : public tq::SKIVBase {
  public:
    static constexpr uint32_t kTextRegisterBytes = 256;

    SKIVInterface(const std::string& name, tq::ComponentBase* engine);
    ~SKIVInterface() override;

    void setRegisterGroup(const std::string& group, RegisterAccessDelegate readBinding,
                          RegisterAccessDelegate writeBinding, bool groupFlag);
    // offset: the LSB offset, or -1 for none. Returns the new entry's index.
    uint32_t addRegister(const std::string& name, uint32_t value, uint32_t bitWidth,
                         const std::string& description, uint32_t accessMode, bool flag,
                         uint32_t displayKind = ksnapi::SKIV_REGTYPE_HEX, int32_t offset = -1);
    uint32_t addFloatRegister(const std::string& name, uint32_t value, uint32_t bitWidth,
                              const std::string& description, uint32_t accessMode, bool flag);
    uint32_t addSymbolicRegister(const std::string& name, uint32_t value, uint32_t bitWidth,
                                 const std::string& description, const std::string& symbols,
                                 uint32_t accessMode, bool flag, int32_t offset = -1);
    uint32_t addStringRegister(const std::string& name, uint32_t value, uint32_t bitWidth,
                               const std::string& description, uint32_t accessMode, bool flag);
    uint32_t addField(const std::string& name, uint32_t lsbOffset, uint32_t bitWidth,
                      const std::string& description, bool flag,
                      uint32_t displayKind = ksnapi::SKIV_REGTYPE_HEX);
    uint32_t addSymbolicField(const std::string& name, uint32_t lsbOffset, uint32_t bitWidth,
                              const std::string& description, const std::string& symbols,
                              bool flag);
    std::string getRegisterName(uint32_t index) const;
    const RegisterBinding* getBinding(uint32_t index) const;
    void createDefaultParameterStore(const tq::Params& values,
                                     const std::vector<ksnapi::SKIVParameterInfo_t>& infos);

    tq::AccessFuncResult RegisterRead(uint32_t index, uint64_t* data, uint64_t argument) override;
    tq::AccessFuncResult RegisterReadString(uint32_t index, std::string& text,
                                            uint64_t argument) override;
    tq::AccessFuncResult RegisterWrite(uint32_t index, uint64_t* data, uint64_t argument) override;
    tq::AccessFuncResult RegisterWriteString(uint32_t index, std::string& text,
                                             uint64_t argument) override;

    // What the default delegates call; 0 unless a component overrides them.
    virtual uint32_t readRegister(uint32_t value, void* data, uint64_t argument);
    virtual uint32_t writeRegister(uint32_t value, void* data, uint64_t argument);

    // Pieces between commas, untrimmed; an empty text gives none.
    static std::vector<std::string> splitSymbols(const std::string& symbols);

  private:
    RegisterBinding& newBinding(const std::string& name, const std::string& description);
    uint32_t defineRegister(RegisterBinding& b, uint32_t bitWidth, uint32_t display,
                            uint32_t accessMode, bool flag, const char* format, int32_t offset,
                            bool accessFunctions);
    uint32_t defineField(RegisterBinding& b, uint32_t lsbOffset, uint32_t bitWidth,
                         uint32_t display, bool flag);

    std::vector<std::unique_ptr<RegisterBinding>> bindings_;
    std::string group_;
    RegisterAccessDelegate read_, write_;
    RegisterBinding* last_ = nullptr;
    bool groupFlag_ = false;
};

}  // namespace tv
