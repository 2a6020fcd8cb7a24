// Test bench of the debug base: stand-ins for the engine's two ports and for a component's
// SKIV port, and a callback object that records what it hears.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "framework/skiv/SKIVBase.h"

namespace skivtest {

using namespace tq;
using namespace ksnapi;

// The engine's ports; each behaviour answers through a replaceable function.
struct EngineDouble {
    SKIVExecutionControlProtocolTrask skivExec;
    SimExecutionControlProtocolTrask simExec;
    uint32_t mode = SKIV_EXEC_MODE_Stop;
    std::vector<std::string> log;
    std::function<bool()> proxyingOK = [] { return false; };
    std::function<SKIVReturn_t(Runnable&)> runRunnable = [](Runnable& r) {
        r.run();
        return SKIVReturn_t(SKIV_STATUS_OK);
    };

    EngineDouble();
    void attach(SKIVBase& base);
    SKIVReturn_t run();
    SKIVReturn_t stop();
    SKIVReturn_t reset(uint32_t level);
    uint32_t getExecMode() { return mode; }
    bool getProxyingOK() { return proxyingOK(); }
    SKIVReturn_t doRunRunnable(Runnable& r) { return runRunnable(r); }
    void simStop() { log.push_back("simStop"); }
};

// A component's side of the SKIV port.
struct ComponentDouble {
    SKIVProtocol port;
    std::vector<std::string> loaded;
    std::map<std::string, std::string> applications;
    std::map<std::string, std::string> properties;

    void bindLoader();
    void bindProperties();
    void bindApplications();
    void load(const std::string& file) { loaded.push_back(file); }
    SKIVReturn_t property(const std::string& name, std::string& value);
    void apps(std::map<std::string, std::string>& out) { out = applications; }
};

// Records every notification as a line of text; answers chosen for the result-bearing ones.
struct RecordingCallback : SKIVCallbackObj {
    std::string name;
    std::vector<std::string>* log;
    uint32_t bypassAnswer = 0, lookupAnswer = 1, openAnswer = 7, closeAnswer = 9;
    std::function<void()> onRefresh;

    RecordingCallback(std::string n, std::vector<std::string>* l);
    void note(const std::string& s);
    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override;
    uint32_t appliOpen(const char* f, const char* m) override;
    void appliInput(uint32_t s, uint32_t c, uint32_t* a, char*) override;
    void appliOutput(uint32_t s, uint32_t c, uint32_t* a, const char* b) override;
    uint32_t appliClose(uint32_t s) override;
    void doString(const char* s) override;
    void modeChange(uint32_t m, uint32_t b) override;
    void reset(uint32_t l) override;
    void cycleTick() override;
    void killInterface() override;
    uint32_t bypass(uint32_t, const char* c, uint32_t, char*) override;
    uint32_t lookupSymbol(uint32_t, const char* s, uint32_t, char*) override;
    void refresh(uint32_t r) override;
};

// 16 enable flags with the given kinds set.
std::vector<char> flags(std::initializer_list<uint32_t> kinds);

}  // namespace skivtest
