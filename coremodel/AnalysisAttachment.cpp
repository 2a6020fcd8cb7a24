/*
 * Pairs processors with analysis plug-ins in whichever order the two arrive. A factory handed to a
 * Road makes the plug-in's object and runs through the members present, while a joining processor
 * runs through the objects present; both ways end in attachCpi, attachInst and attachData, which
 * skip a pair already served. The roads live inside the one Attachment and lead back to it, which
 * is how obtain finds an existing one in the registry. Teardown releases handlers, then objects,
 * then registrations, and the last leave deletes the attachment, so its pointer must not be used
 * afterwards.
 */
#include "coremodel/AnalysisAttachment.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/plugin/BuiltinPlugins.h"

namespace coremodel {

namespace {

// Declared ahead because Road keeps a reference to its owner, while Attachment holds the roads by
// value and so needs Road complete first.
class Attachment;

// One of the three components: takes one factory of plug-in objects of type I.
template <class I>
class Road : public tq::FactoryPluginInterface<I> {
  public:
    using Factory = typename tq::FactoryPluginInterface<I>::Factory;

    explicit Road(Attachment& owner) : owner_(owner) {}

    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override;
    bool registerFactory(Factory* factory, uint32_t major, uint32_t minor, uint32_t patch) override;

    // The plug-in's object once a factory made one; null: the road is idle.
    I* object = nullptr;
    // Set by the first accepted factory and kept apart from object: a factory whose create() gives
    // null leaves the road idle yet still occupied.
    bool taken = false;

  private:
    Attachment& owner_;
};

// One joined processor. A handler pointer stays null while its plug-in is absent, refuses the core
// or does not bind to it, and release() skips what is null.
struct Member {
    AnalysisCore* core;
    uint32_t index;
    tq::CpiPluginHandlerInterface* cpi = nullptr;
    InstPrefetchHandlerInterface* inst = nullptr;
    DataPrefetchHandlerInterface* data = nullptr;
};

class Attachment final : public AnalysisAttachment {
  public:
    // The registry is given the addresses of three members of this object, so end() has to
    // unregister them before the object is deleted.
    explicit Attachment(tq::ComponentRegistry& registry)
        : registry_(registry), cpi_(*this), inst_(*this), data_(*this) {
        registry_.registerComponent(tq::FactoryPluginInterface<CPIPluginInterface>::IFNAME(),
                                    &cpi_);
        registry_.registerComponent(
            tq::FactoryPluginInterface<InstPrefetchPluginInterface>::IFNAME(), &inst_);
        registry_.registerComponent(
            tq::FactoryPluginInterface<DataPrefetchPluginInterface>::IFNAME(), &data_);
    }

    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override {
        if (!name || minRevision != 0 || std::strcmp(name, kInterfaceName) != 0) return nullptr;
        if (revisionOut) *revisionOut = 0;
        return this;
    }

    void join(AnalysisCore* core) override {
        for (const Member& m : members_)
            if (m.core == core) return;
        // The index comes from a counter, not from the vector's size, so a departed core's number
        // is not given out again: when cores 0 and 1 have joined and 0 leaves, the next one gets
        // 2, though only one member is left.
        members_.push_back({core, nextIndex_++});
        Member& m = members_.back();
        attachCpi(m);
        attachInst(m);
        attachData(m);
    }

    void coreReset(AnalysisCore* core) override {
        for (Member& m : members_)
            if (m.core == core && m.data) m.data->Reset();
    }

    void leave(AnalysisCore* core) override {
        for (auto it = members_.begin(); it != members_.end(); ++it) {
            if (it->core != core) continue;
            release(*it);
            members_.erase(it);
            // erase() invalidates the iterator, and join() lets a core in only once, so the search
            // stops here.
            break;
        }
        if (members_.empty()) end();
    }

    // A factory came to a road: its object, then a handler for every processor in order.
    template <class I>
    void factoryCame(Road<I>& road, typename Road<I>::Factory* factory) {
        // If create() gives null, each attach below returns at its first check and the cores run
        // on without this plug-in.
        road.object = factory->create();
        for (Member& m : members_) attach(m, road);
    }

  private:
    // Overloads chosen by the road's type let the one template factoryCame() reach the matching
    // function; the road argument serves only for that choice.
    void attach(Member& m, Road<CPIPluginInterface>&) { attachCpi(m); }
    void attach(Member& m, Road<InstPrefetchPluginInterface>&) { attachInst(m); }
    void attach(Member& m, Road<DataPrefetchPluginInterface>&) { attachData(m); }

    void attachCpi(Member& m) {
        if (!cpi_.object || m.cpi) return;
        m.cpi =
            cpi_.object->CreateHandler(m.core->analysisInstanceName(), m.core->analysisTypeName());
        // A null handler passes without a message here and in attachData(); only attachInst()
        // reports a refusal.
        if (m.cpi) m.core->attachCpi(m.cpi);
    }
    void attachInst(Member& m) {
        if (!inst_.object || m.inst) return;
        m.inst = inst_.object->CreateHandler(m.core->instructionCache(), kInstPrefetchDepth,
                                             int32_t(m.index), kLineLength);
        if (m.inst) {
            m.core->attachInstPrefetch(m.inst);
            return;
        }
        // Refused (the plug-in checks the line length and depth): the core runs without one.
        std::fprintf(stderr, "%s: %s\n", m.core->analysisInstanceName(), kNoInstPrefetcher);
    }
    void attachData(Member& m) {
        if (!data_.object || m.data) return;
        // The plug-in picks its cores by index; a core it declines keeps a null handler.
        if (!data_.object->BindsToCore(0, 0, m.index)) return;
        m.data = data_.object->CreateHandler(m.core->dataCache());
        if (m.data) m.core->attachDataPrefetch(m.data);
    }

    // The core is given null before each handler goes, so it no longer holds one that is being
    // released. The CPI handler goes back through the object that created it, so this must run
    // while the plug-in objects still exist, that is, before end().
    void release(Member& m) {
        if (m.cpi) {
            m.core->attachCpi(nullptr);
            cpi_.object->ReleaseHandler(m.cpi);
            m.cpi = nullptr;
        }
        if (m.inst) {
            m.core->attachInstPrefetch(nullptr);
            m.inst->Release();
            m.inst = nullptr;
        }
        if (m.data) {
            m.core->attachDataPrefetch(nullptr);
            // The data prefetchers report at Release and stay allocated.
            m.data->Release();
            delete m.data;
            m.data = nullptr;
        }
    }

    // After the last processor: the objects, then the components, then the attachment.
    void end() {
        // Deleting null does nothing, so a road that no plug-in came to needs no check.
        delete cpi_.object;
        delete inst_.object;
        delete data_.object;
        cpi_.object = nullptr;
        inst_.object = nullptr;
        data_.object = nullptr;
        registry_.unregisterComponent(tq::FactoryPluginInterface<CPIPluginInterface>::IFNAME());
        registry_.unregisterComponent(
            tq::FactoryPluginInterface<InstPrefetchPluginInterface>::IFNAME());
        registry_.unregisterComponent(
            tq::FactoryPluginInterface<DataPrefetchPluginInterface>::IFNAME());
        // No member may be touched after this, which is why it comes last here and why end() is
        // the last call in leave().
        delete this;
    }

    tq::ComponentRegistry& registry_;
    Road<CPIPluginInterface> cpi_;
    Road<InstPrefetchPluginInterface> inst_;
    Road<DataPrefetchPluginInterface> data_;
    std::vector<Member> members_;
    uint32_t nextIndex_ = 0;
};

// Lets a caller that knows only a registered component reach the attachment: the attachment's name
// is passed on to the owner, the road's own name gives the road, any other name null. Defined down
// here because the body needs Attachment complete.
template <class I>
ksnapi::CAInterface* Road<I>::ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                              ksnapi::if_rev_t* revisionOut) {
    if (!name || minRevision != 0) return nullptr;
    if (std::strcmp(name, AnalysisAttachment::kInterfaceName) == 0)
        return owner_.ObtainInterface(name, minRevision, revisionOut);
    if (std::strcmp(name, tq::FactoryPluginInterface<I>::IFNAME()) != 0) return nullptr;
    if (revisionOut) *revisionOut = 0;
    return this;
}

// The road is marked taken before the factory is used, so a registration arriving while create()
// runs is already refused. True means the factory was accepted, not that it made an object.
template <class I>
bool Road<I>::registerFactory(Factory* factory, uint32_t, uint32_t, uint32_t) {
    // One plug-in per road: a second one is refused (and reports it).
    if (!factory || taken) return false;
    taken = true;
    owner_.factoryCame(*this, factory);
    return true;
}

}  // namespace

AnalysisAttachment* AnalysisAttachment::obtain(ksnapi::CAInterface* simulation) {
    tq::ComponentRegistry* registry =
        simulation ? static_cast<tq::ComponentRegistry*>(
                         simulation->ObtainInterface(tq::ComponentRegistry::IFNAME(), 0, nullptr))
                   : nullptr;
    if (!registry) return nullptr;
    // Looking up one of the three components is enough, since the constructor registers them
    // together and end() removes them together.
    if (ksnapi::CAInterface* found =
            registry->findComponent(tq::FactoryPluginInterface<CPIPluginInterface>::IFNAME())) {
        return static_cast<AnalysisAttachment*>(found->ObtainInterface(kInterfaceName, 0, nullptr));
    }
    // The new attachment publishes itself in its constructor and is deleted by end(), not by the
    // caller.
    return new Attachment(*registry);
}

}  // namespace coremodel
