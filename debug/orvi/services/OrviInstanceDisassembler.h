#pragma once
// The disassembly add-on of an Orvi instance: keeps the list of disassembly modes and hands
// the disassembly to the model's delegates. For disassembler_getDisassembly it first reads
// the bytes through the instance's own memory_read, so the model gets them with the request.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "debug/orvi/services/OrviInstanceMemory.h"
#include "debug/orvi/services/OrviServiceHost.h"
#include "protocol/orvi/OrviDelegate.h"
#include "protocol/orvi/OrviInstanceServices.h"
#include "protocol/orvi/OrviValue.h"

namespace orvi {
namespace r0master {

class OrviInstance;
class OrviU64JsonWriter;

struct DisassemblyMode {
    std::string name;
    std::string description;
};

struct DisassemblyLine {
    uint64_t addr = 0;
    std::string opcode;
    std::string disass;
};

void writeU64Json(OrviU64JsonWriter& writer, const DisassemblyMode& mode);
void writeU64Json(OrviU64JsonWriter& writer, const DisassemblyLine& line);

using DisassemblyCurrentModeDelegate = OrviDelegate<std::string&>;
// (address, mode, the bytes read, count, maxAddr, out lines).
using DisassemblyDelegate = OrviDelegate<uint64_t, const std::string&, const MemoryReadResult&,
                                         uint64_t, uint64_t, std::vector<DisassemblyLine>&>;
// (opcode words, address, mode, context, out line).
using DisassembleOpcodeDelegate =
    OrviDelegate<const std::vector<uint64_t>&, uint64_t, const std::string&, const OrviValueMap&,
                 DisassemblyLine&>;

class OrviInstanceDisassembler : public OrviInstanceAddOn {
  public:
    static constexpr OrviInstanceServices::Slot kServicesSlot = OrviInstanceServices::kDisassembler;
    static constexpr const char* kOwnerTypeName = "OrviInstanceDisassembler";
    static constexpr const char* kCurrentMode = "Current";
    static constexpr const char* kCurrentModeFailed = "Failed to get the current disassembly mode";
    static constexpr const char* kCountZero = "Count must be non-zero";
    static constexpr const char* kModeNotSupported = "mode is not supported";
    static constexpr const char* kDisassemblyFailed = "Failed to get the disassembly";
    static constexpr const char* kOpcodeFailed = "Failed to get the current opcode disassembly";

    explicit OrviInstanceDisassembler(OrviServiceHost* instance = nullptr);
    explicit OrviInstanceDisassembler(OrviInstance& instance);
    OrviInstanceDisassembler(const OrviInstanceDisassembler&) = delete;
    OrviInstanceDisassembler& operator=(const OrviInstanceDisassembler&) = delete;

    void attachTo(OrviServiceHost& instance);
    void attachTo(OrviInstance& instance);

    void addDisassemblyMode(const std::string& name, const std::string& description) {
        modes_.push_back({name, description});
    }
    void setGetCurrentModeDelegate(const DisassemblyCurrentModeDelegate& d) { currentMode_ = d; }
    void setGetDisassemblyDelegate(const DisassemblyDelegate& d) { disassembly_ = d; }
    void setDisassembleOpcodeDelegate(const DisassembleOpcodeDelegate& d) { opcode_ = d; }

  private:
    void getModes(OrviServiceRequest& request);
    void getCurrentMode(OrviServiceRequest& request);
    void getDisassembly(OrviServiceRequest& request);
    void disassembleOpcode(OrviServiceRequest& request);
    // The mode to hand on ("Current" resolved), or E_unknown_disassembly_mode.
    std::string checkMode(const std::string& mode);

    std::unique_ptr<OrviServiceHost> ownedHost_;
    OrviServiceHost* instance_ = nullptr;
    DisassemblyCurrentModeDelegate currentMode_;
    DisassemblyDelegate disassembly_;
    DisassembleOpcodeDelegate opcode_;
    std::vector<DisassemblyMode> modes_;
};

}  // namespace r0master
}  // namespace orvi
