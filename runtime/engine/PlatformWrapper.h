// The platform on the SystemC side: a module that owns the platform's exported virtual
// subsystem and turns SystemC's elaboration and simulation callbacks into the engine's phases
// (before end of elaboration: connect; end of elaboration: init; start of simulation: reset;
// end of simulation: end).
#pragma once

#include <map>
#include <string>
#include <systemc>

namespace tq {
class ComponentFactory;
class Port;
}  // namespace tq

namespace vov {

class ExportedVirtualSubsystem;

// Holds the module's name and drives the engine from the four phase callbacks; each writes
// its trace ("before_end_of_elaboration('%s')" ...) before the engine step runs.
class vov_module_base {
  public:
    explicit vov_module_base(const std::string& name) : m_name(name) {}
    virtual ~vov_module_base() = default;

    const std::string& moduleName() const { return m_name; }

    void before_end_of_elaboration_handler();
    void end_of_elaboration_handler();
    void start_of_simulation_handler();
    void end_of_simulation_handler();

  private:
    std::string m_name;
};

// Adds the platform's exported virtual subsystem, owned. Every forwarding operation acts on
// the subsystem when there is one and otherwise gives its fallback.
class vov_evs_base : public vov_module_base {
  public:
    // Creates the subsystem from the name and the factory (null factory: no subsystem); the
    // subsystem registers itself and the factory's targets with the engine.
    vov_evs_base(const std::string& name, tq::ComponentFactory* factory);
    // Deletes the subsystem once.
    ~vov_evs_base() override;
    vov_evs_base(const vov_evs_base&) = delete;
    vov_evs_base& operator=(const vov_evs_base&) = delete;

    ExportedVirtualSubsystem* subsystem() const { return m_subsystem; }

    // The subsystem's published port, else tq::NullPort.
    tq::Port* findPort(const std::string& name);
    tq::Port* findPort(const std::string& name, uint32_t index);
    bool getParameter(const std::string& name, std::string& value);
    std::map<std::string, std::string> getParameters();
    bool setParameter(const std::string& name, const std::string& value);
    void loadApplication(const std::string& instance, const std::string& file);
    void loadData(const std::string& instance, const std::string& file,
                  const std::string& memorySpace);
    bool publishMasterPort(const std::string& name, tq::Port* port);
    bool publishMasterPort(const std::string& name, tq::Port* port, uint32_t index);
    bool publishSlavePort(const std::string& name, tq::Port* port);
    bool publishSlavePort(const std::string& name, tq::Port* port, uint32_t index);

  private:
    ExportedVirtualSubsystem* m_subsystem = nullptr;
};

// A SystemC module with an exported virtual subsystem: the platform's wrapper is one of
// these. Its kind is given by the platform ("vov_evs_<platform>").
class PlatformModule : public sc_core::sc_module, public vov_evs_base {
  public:
    // The subsystem is named after the module's full SystemC name.
    PlatformModule(sc_core::sc_module_name moduleName, tq::ComponentFactory* factory,
                   const char* kind = "vov_evs_base");
    ~PlatformModule() override;

    const char* kind() const override { return m_kind.c_str(); }

  protected:
    void before_end_of_elaboration() override { before_end_of_elaboration_handler(); }
    void end_of_elaboration() override { end_of_elaboration_handler(); }
    void start_of_simulation() override { start_of_simulation_handler(); }
    void end_of_simulation() override { end_of_simulation_handler(); }

  private:
    std::string m_kind;
};

}  // namespace vov
