// The listings of what the platform's debug targets offer, printed straight after elaboration
// when the command line asks for them (the run then ends without simulating): the targets, their
// memory spaces, and their registers with optional consistency checks of the register queries.
//
// Threads: the simulation thread, during init. The register listing keeps the all-registers
// group of the target being listed so that compound registers find their members.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include "host/SKIVTypes.h"

namespace ksnapi {
class CAInterface;
class SKIV;
}  // namespace ksnapi

namespace vov {

class EngineListingsHost {
  public:
    virtual ~EngineListingsHost() = default;
    // Target records in registration order.
    virtual std::vector<const ksnapi::SKIVTargetInfo_t*> targetRecords() = 0;
    // The engine's GetTarget: the debug interface of a target id, or null.
    virtual ksnapi::CAInterface* GetTarget(uint32_t id) = 0;
};

class EngineListings {
  public:
    explicit EngineListings(EngineListingsHost& host) : m_host(host) {}

    // The command line's setters: the file is that of --output, empty for standard output.
    void setListInstancesFile(const std::string& file);
    void setListMemoryFile(const std::string& file);
    void setListRegistersFile(const std::string& file);
    void setCheckRegistersFile(const std::string& file);  // lists the registers too

    bool listingRequested() const { return m_listInstances || m_listMemory || m_listRegisters; }
    // Instances, memory, registers, each when asked for, to its file or standard output. A
    // file named by several listings receives them all, in this order.
    void produceListings();

    void listInstances(std::ostream& out);
    void listMemory(std::ostream& out);
    void listRegisters(std::ostream& out);
    void listRegisterGroup(uint32_t groupId, uint32_t registerCount, ksnapi::SKIV* target,
                           const std::string& instance, std::ostream& out);
    void listRegister(const ksnapi::SKIVRegInfo_t& reg, const std::string& indentation,
                      ksnapi::SKIV* target, const std::string& instance, std::ostream& out);

    bool listInstancesRequested() const { return m_listInstances; }
    bool listMemoryRequested() const { return m_listMemory; }
    bool listRegistersRequested() const { return m_listRegisters; }
    bool checkRegistersRequested() const { return m_checkRegisters; }

  private:
    ksnapi::SKIV* targetOf(const ksnapi::SKIVTargetInfo_t& info);

    EngineListingsHost& m_host;
    bool m_listInstances = false;
    std::string m_listInstancesFile;
    bool m_listMemory = false;
    std::string m_listMemoryFile;
    bool m_listRegisters = false;
    bool m_checkRegisters = false;
    std::string m_listRegistersFile;
    std::vector<ksnapi::SKIVRegInfo_t> m_allRegisters;
    uint32_t m_allRegistersCount = 0;
    std::set<uint32_t> m_compoundMemberIds;
    uint32_t m_compoundDepth = 0;  // nesting of compound members being printed
};

}  // namespace vov
