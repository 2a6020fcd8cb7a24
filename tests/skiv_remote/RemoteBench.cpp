#include "tests/skiv_remote/RemoteBench.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace skivremote {

using namespace ksnapi;

// ---- RemoteTarget ----

RemoteTarget::~RemoteTarget() {
    // Whoever is still registered hears of the end, as from a debug base.
    while (!registrations.empty()) {
        SKIVCallbackObj* cb = registrations.back().callback;
        registrations.pop_back();
        if (auto* tracker = dynamic_cast<tq::SKIVCallbackRegistrations*>(cb))
            tracker->unregistered(this);
    }
}

CAInterface* RemoteTarget::ObtainInterface(if_name_t name, if_rev_t, if_rev_t*) {
    if (answersSkiv && name && std::strcmp(name, SKIV::IFNAME()) == 0)
        return static_cast<SKIV*>(this);
    return nullptr;
}

SKIVReturn_t RemoteTarget::SKIVXfaceAddCallback(SKIVCallbackObj* cb, const char* enable) {
    bool quiet = true;
    for (uint32_t i = 0; i < SKIV_CB_Last; ++i) quiet = quiet && enable[i] == 0;
    if (quiet && quietStatus != 0) return quietStatus;
    registrations.push_back({cb, quiet});
    if (auto* tracker = dynamic_cast<tq::SKIVCallbackRegistrations*>(cb))
        tracker->registered(this, cb);
    return 0;
}

SKIVReturn_t RemoteTarget::SKIVXfaceRemoveCallback(SKIVCallbackObj* cb) {
    for (auto it = registrations.begin(); it != registrations.end(); ++it)
        if (it->callback == cb) {
            registrations.erase(it);
            if (auto* tracker = dynamic_cast<tq::SKIVCallbackRegistrations*>(cb))
                tracker->unregistered(this);
            return 0;
        }
    return SKIV_STATUS_IllegalArgument;
}

void RemoteTarget::dropRegistration(void* cb) {
    for (auto it = registrations.begin(); it != registrations.end(); ++it)
        if (static_cast<void*>(it->callback) == cb) {
            SKIVCallbackObj* callback = it->callback;
            registrations.erase(it);
            if (auto* tracker = dynamic_cast<tq::SKIVCallbackRegistrations*>(callback))
                tracker->unregistered(this);
            return;
        }
}

SKIVReturn_t RemoteTarget::SKIVExecGetMode(uint32_t* mode) {
    *mode = 7;
    return 0;
}

// ---- RemoteSimulation ----

class RemoteSimulation::Factory : public SKIVSimulationFactory {
  public:
    explicit Factory(size_t index)
        : m_name("factory" + std::to_string(index)), m_description("makes " + m_name) {}
    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
    const char* GetName() override { return m_name.c_str(); }
    const char* GetDescription() override { return m_description.c_str(); }
    SKIVReturn_t GetParameterInfos(uint32_t, uint32_t, SKIVParameterInfo_t*,
                                   uint32_t* actual) override {
        *actual = 0;
        return 0;
    }
    SKIVSimulation* Instantiate(const SKIVParameterValue_t*, SKIVErrorCallback*,
                                SKIVSimulationCallback*, const uint8_t*) override {
        return nullptr;
    }

  private:
    std::string m_name, m_description;
};

RemoteSimulation::RemoteSimulation() = default;
RemoteSimulation::~RemoteSimulation() = default;

CAInterface* RemoteSimulation::ObtainInterface(if_name_t name, if_rev_t minRevision,
                                               if_rev_t* revisionOut) {
    if (!name || minRevision != 0) return nullptr;
    if (revisionOut) *revisionOut = 0;
    if (offersSimulation && std::strcmp(name, SKIVSimulation::IFNAME()) == 0)
        return static_cast<SKIVSimulation*>(this);
    if (offersBroker && std::strcmp(name, SKIVBroker::IFNAME()) == 0)
        return static_cast<SKIVBroker*>(this);
    return nullptr;
}

void RemoteSimulation::addTargets(size_t count) {
    for (size_t i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "t%03zu", targets.size());
        targets.push_back(std::make_unique<RemoteTarget>(name));
    }
}

SKIVReturn_t RemoteSimulation::GetTargetInfos(uint32_t start, uint32_t desired,
                                              SKIVTargetInfo_t* out, uint32_t* actual) {
    fetches.push_back(start);
    *actual = 0;
    if (infoStatus) return infoStatus;
    if (start > 0 && start >= targets.size()) return SKIV_STATUS_IllegalArgument;
    for (size_t i = start; i < targets.size() && *actual < desired; ++i, ++*actual) {
        const RemoteTarget& t = *targets[i];
        out[*actual] = SKIVTargetInfo_t(uint32_t(i), t.typeName.c_str(), t.instanceName.c_str(),
                                        "1.0", "a test target");
    }
    return 0;
}

CAInterface* RemoteSimulation::GetTarget(uint32_t id) {
    return id < targets.size() ? static_cast<SKIV*>(targets[id].get()) : nullptr;
}

SKIVReturn_t RemoteSimulation::GetSimulationFactories(uint32_t start, uint32_t desired,
                                                      uint32_t* actual,
                                                      SKIVSimulationFactory** out) {
    factoryFetches.emplace_back(start, desired);
    *actual = 0;
    if (factoryStatus) return factoryStatus;
    while (m_factories.size() < factoryCount)
        m_factories.push_back(std::make_unique<Factory>(m_factories.size()));
    for (size_t i = start; i < factoryCount && *actual < desired; ++i)
        out[(*actual)++] = m_factories[i].get();
    return 0;
}

SKIVReturn_t RemoteSimulation::GetSimulationInfos(uint32_t start, uint32_t desired,
                                                  SKIVSimulationInfo_t* out, uint32_t* actual) {
    *actual = start == 0 && desired ? 1 : 0;
    if (*actual) out[0] = SKIVSimulationInfo_t(0, "sim", "the simulation");
    return 0;
}

// ---- SimulationRegistry ----

SimulationRegistry::SimulationRegistry(RemoteSimulation* simulation, bool offers)
    : offersComponents(offers) {
    if (simulation) components.registerComponent("skivSimulation", simulation->component());
}

CAInterface* SimulationRegistry::ObtainInterface(if_name_t name, if_rev_t, if_rev_t*) {
    if (offersComponents && name && std::strcmp(name, tq::ComponentRegistry::IFNAME()) == 0)
        return &components;
    return nullptr;
}

// ---- RecordingHost ----

void RecordingHost::handleCall(RequestPacket request, ICallReceiver* receiver) {
    ++calls;
    receiver->handleRequest(request);
}

void RecordingHost::getTargetInfo(const PortmapInstance& instance, SKIVTargetInfo_t* info) {
    copyRecordText(info->targetName, sizeof info->targetName, instance.type.c_str());
    copyRecordText(info->instanceName, sizeof info->instanceName, instance.id.c_str());
    copyRecordText(info->description, sizeof info->description, description.c_str());
}

// ---- PortmapDirectory ----

PortmapDirectory::PortmapDirectory() {
    char pattern[] = "/tmp/qn_skiv_remote_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) throw std::runtime_error("mkdtemp failed");
    m_path = made;
    setenv("HOVRAPATH", m_path.c_str(), 1);
}

PortmapDirectory::~PortmapDirectory() {
    unsetenv("HOVRAPATH");
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string PortmapDirectory::read(const std::string& name) const {
    std::ifstream in(file(name));
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- ScopedEnv ----

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name) {
    const char* old = std::getenv(name);
    m_had = old != nullptr;
    if (old) m_old = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (m_had)
        setenv(m_name.c_str(), m_old.c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

// ---- ports ----

int freePortRange(int count) {
    // Below the host's ephemeral ports (32768 and up on Linux), where only listeners take ports,
    // so that a range found free is not taken meanwhile by another test's client connection; and
    // below the Orvi server's default port (31627).
    constexpr int kLow = 30000, kHigh = 31600;
    const int slots = (kHigh - kLow) / count;
    const int start = int(getpid() % slots);
    for (int i = 0; i < slots; ++i) {
        const int first = kLow + ((start + i) % slots) * count;
        bool free = true;
        for (int p = first; free && p < first + count; ++p) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(uint16_t(p));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(fd);
        }
        if (free) return first;
    }
    return 0;
}

}  // namespace skivremote
