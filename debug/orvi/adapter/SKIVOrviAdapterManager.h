#pragma once
// Makes every debug target and every traced component of the simulation an Orvi instance
// "component.<path>", each served by a SKIVOrviComponentAdapter that describes it on first use.
// Components that already own an instance of their name keep it and get none from here.
//
// Lifetime: built by the engine at the end of elaboration (after the plug-ins are
// instantiated), destroyed when the engine ends debugging; the components outlive it.
// Threads: construction, destruction and every request to its instances run on the simulation
// thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "debug/orvi/adapter/SKIVOrviComponentAdapter.h"
#include "framework/tq/scheduler/SchedulerInterface.h"
#include "framework/tq/trace/PXTTraceInterfaces.h"
#include "host/InterfaceRegistry.h"
#include "host/SKIVTypes.h"
#include "protocol/orvi/OrviInstance.h"

namespace orvi {
namespace r0master {

// What the manager reads of the simulation's debug interface ("ksnapi.SKIVSimulation2").
class SKIVOrviTargetList {
  public:
    virtual ~SKIVOrviTargetList() = default;
    virtual ksnapi::SKIVReturn_t getTargetInfos(uint32_t startIndex, uint32_t desiredCount,
                                                ksnapi::SKIVTargetInfo_t* infos,
                                                uint32_t* actualCount) = 0;
    // The target's interface (it answers "ksnapi.SKIV2"), or null.
    virtual ksnapi::CAInterface* getTarget(uint32_t id) = 0;
};

// The list over any object with GetTargetInfos (start, desired, records, out count) and
// GetTarget (id), as the simulation's debug interface has them. A null object lists nothing.
template <class Simulation>
class SKIVOrviTargetListOf final : public SKIVOrviTargetList {
  public:
    explicit SKIVOrviTargetListOf(Simulation* simulation) : simulation_(simulation) {}
    ksnapi::SKIVReturn_t getTargetInfos(uint32_t startIndex, uint32_t desiredCount,
                                        ksnapi::SKIVTargetInfo_t* infos,
                                        uint32_t* actualCount) override {
        if (!simulation_) return ksnapi::SKIV_STATUS_GeneralError;
        return simulation_->GetTargetInfos(startIndex, desiredCount, infos, actualCount);
    }
    ksnapi::CAInterface* getTarget(uint32_t id) override {
        return simulation_ ? simulation_->GetTarget(id) : nullptr;
    }

  private:
    Simulation* simulation_;
};

class SKIVOrviAdapterManager {
  public:
    using Scheduler = tq::v1_scheduler::SchedulerInterfaceForComponents;

    static constexpr const char* kManagerInstanceName = "framework.SKIVOrviAdapterManager";
    static constexpr const char* kInstanceListPrefix = "component";
    static constexpr const char* kInstanceNamePrefix = "component.";
    static constexpr const char* kSchedulerComponent = "scheduler";
    static constexpr const char* kSimulationComponent = "skivSimulation";
    static constexpr const char* kSimulationInterface = "ksnapi.SKIVSimulation2";
    static constexpr const char* kTraceRegistryComponent = "pxtRegistry";

    // What the manager walks. Any of them may be null: no scheduler gives events at time 0,
    // no targets or traces give no instances of that kind, no connection gives instances that
    // do not register.
    struct Sources {
        Scheduler* scheduler = nullptr;
        SKIVOrviTargetList* targets = nullptr;
        PXT::v1::SystemTraceInterface* traces = nullptr;
        OrviConnectionInterface* connection = nullptr;
    };

    struct Entry {
        Entry() = default;
        Entry(Entry&&) = default;
        Entry& operator=(Entry&&) = default;
        // The instance goes first: its services hold delegates into the adapter.
        ~Entry() {
            instance.reset();
            adapter.reset();
        }
        std::unique_ptr<OrviInstance> instance;
        std::unique_ptr<SKIVOrviComponentAdapter> adapter;
    };

    // A refused registration of an instance throws with "Failed to register instance.".
    explicit SKIVOrviAdapterManager(const Sources& sources);
    // Scheduler and trace registry from the component registry ("tq.ComponentRegistry") of the
    // simulation's interface registry, the connection from its "tq.CAOrviInterface"; the
    // targets as given.
    SKIVOrviAdapterManager(ksnapi::CAInterface* globalInterface, SKIVOrviTargetList* targets);
    ~SKIVOrviAdapterManager();
    SKIVOrviAdapterManager(const SKIVOrviAdapterManager&) = delete;
    SKIVOrviAdapterManager& operator=(const SKIVOrviAdapterManager&) = delete;

    const std::vector<Entry>& getEntries() const { return entries_; }
    // The entry of the instance of that name, or none.
    const Entry* findEntry(const std::string& instanceName) const;

    static Sources sourcesFrom(ksnapi::CAInterface* globalInterface, SKIVOrviTargetList* targets);
    // The named component's interface from the simulation's component registry, or null.
    static ksnapi::CAInterface* obtainComponentInterface(ksnapi::CAInterface* globalInterface,
                                                         const char* component,
                                                         const char* interfaceName,
                                                         ksnapi::if_rev_t revision);

  private:
    void addEntry(OrviConnectionInterface* connection, Scheduler* scheduler,
                  const std::string& name, ksnapi::CAInterface* component,
                  const ksnapi::SKIVTargetInfo_t& target);

    std::vector<Entry> entries_;
};

// The manager over the simulation's interface registry, with the targets of the component
// "skivSimulation" read through its "ksnapi.SKIVSimulation2" interface of type Simulation.
template <class Simulation>
std::unique_ptr<SKIVOrviAdapterManager> makeSKIVOrviAdapterManager(
    ksnapi::CAInterface* globalInterface) {
    // An interface obtained by name is of the type the name stands for.
    auto* simulation = static_cast<Simulation*>(SKIVOrviAdapterManager::obtainComponentInterface(
        globalInterface, SKIVOrviAdapterManager::kSimulationComponent,
        SKIVOrviAdapterManager::kSimulationInterface, 0));
    SKIVOrviTargetListOf<Simulation> targets(simulation);
    return std::make_unique<SKIVOrviAdapterManager>(globalInterface, &targets);
}

}  // namespace r0master
}  // namespace orvi
