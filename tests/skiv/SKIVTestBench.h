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

    EngineDouble() {
        skivExec.run.bindMember<&EngineDouble::run>(this);
        skivExec.stop.bindMember<&EngineDouble::stop>(this);
        skivExec.reset.bindMember<&EngineDouble::reset>(this);
        skivExec.getExecMode.bindMember<&EngineDouble::getExecMode>(this);
        skivExec.getProxyingOK.bindMember<&EngineDouble::getProxyingOK>(this);
        skivExec.runRunnable.bindMember<&EngineDouble::doRunRunnable>(this);
        simExec.stop.bindMember<&EngineDouble::simStop>(this);
    }
    void attach(SKIVBase& base) {
        base.getSKIVExecPort().connectTo(&skivExec);
        base.getSimExecPort().connectTo(&simExec);
    }
    SKIVReturn_t run() {
        log.push_back("run");
        return SKIV_STATUS_OK;
    }
    SKIVReturn_t stop() {
        log.push_back("stop");
        return SKIV_STATUS_OK;
    }
    SKIVReturn_t reset(uint32_t level) {
        log.push_back("reset" + std::to_string(level));
        return SKIV_STATUS_OK;
    }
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

    void bindLoader() { port.LoadApplicationFile.bindMember<&ComponentDouble::load>(this); }
    void bindProperties() { port.GetProperty.bindMember<&ComponentDouble::property>(this); }
    void bindApplications() {
        port.GetApplicationsAndCommandLineParams.bindMember<&ComponentDouble::apps>(this);
    }
    void load(const std::string& file) { loaded.push_back(file); }
    SKIVReturn_t property(const std::string& name, std::string& value) {
        auto it = properties.find(name);
        if (it == properties.end()) return SKIV_STATUS_GeneralError;
        value = it->second;
        return SKIV_STATUS_OK;
    }
    void apps(std::map<std::string, std::string>& out) { out = applications; }
};

// Records every notification as a line of text; answers chosen for the result-bearing ones.
struct RecordingCallback : SKIVCallbackObj {
    std::string name;
    std::vector<std::string>* log;
    uint32_t bypassAnswer = 0, lookupAnswer = 1, openAnswer = 7, closeAnswer = 9;
    std::function<void()> onRefresh;

    RecordingCallback(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
    void note(const std::string& s) { log->push_back(name + ":" + s); }
    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
    uint32_t appliOpen(const char* f, const char* m) override {
        note(std::string("open ") + f + " " + m);
        return openAnswer;
    }
    void appliInput(uint32_t s, uint32_t c, uint32_t* a, char*) override {
        note("input " + std::to_string(s));
        *a = c;
    }
    void appliOutput(uint32_t s, uint32_t c, uint32_t* a, const char* b) override {
        note("output " + std::to_string(s) + " " + std::string(b, c));
        *a = c;
    }
    uint32_t appliClose(uint32_t s) override {
        note("close " + std::to_string(s));
        return closeAnswer;
    }
    void doString(const char* s) override { note(std::string("string ") + s); }
    void modeChange(uint32_t m, uint32_t b) override {
        note("mode " + std::to_string(m) + " " + std::to_string(b));
    }
    void reset(uint32_t l) override { note("reset " + std::to_string(l)); }
    void cycleTick() override { note("tick"); }
    void killInterface() override { note("kill"); }
    uint32_t bypass(uint32_t, const char* c, uint32_t, char*) override {
        note(std::string("bypass ") + c);
        return bypassAnswer;
    }
    uint32_t lookupSymbol(uint32_t, const char* s, uint32_t, char*) override {
        note(std::string("lookup ") + s);
        return lookupAnswer;
    }
    void refresh(uint32_t r) override {
        note("refresh " + std::to_string(r));
        if (onRefresh) onRefresh();
    }
};

// 16 enable flags with the given kinds set.
inline std::vector<char> flags(std::initializer_list<uint32_t> kinds) {
    std::vector<char> f(SKIV_CB_Last, 0);
    for (uint32_t k : kinds) f[k] = 1;
    return f;
}

}  // namespace skivtest
