#include "tests/skiv/SKIVTestBench.h"

namespace skivtest {

// The bindings are made with this object's address, so it has to stay in place while a base is
// connected to it.
EngineDouble::EngineDouble() {
    skivExec.run.bindMember<&EngineDouble::run>(this);
    skivExec.stop.bindMember<&EngineDouble::stop>(this);
    skivExec.reset.bindMember<&EngineDouble::reset>(this);
    skivExec.getExecMode.bindMember<&EngineDouble::getExecMode>(this);
    skivExec.getProxyingOK.bindMember<&EngineDouble::getProxyingOK>(this);
    skivExec.runRunnable.bindMember<&EngineDouble::doRunRunnable>(this);
    simExec.stop.bindMember<&EngineDouble::simStop>(this);
}

// One engine may be attached to several bases; its ports then reach each of them.
void EngineDouble::attach(SKIVBase& base) {
    base.getSKIVExecPort().connectTo(&skivExec);
    base.getSimExecPort().connectTo(&simExec);
}

SKIVReturn_t EngineDouble::run() {
    log.push_back("run");
    return SKIV_STATUS_OK;
}

SKIVReturn_t EngineDouble::stop() {
    log.push_back("stop");
    return SKIV_STATUS_OK;
}

SKIVReturn_t EngineDouble::reset(uint32_t level) {
    log.push_back("reset" + std::to_string(level));
    return SKIV_STATUS_OK;
}

// The component's calls are bound one group at a time, so a test can first see how the base
// answers when a call is not bound.
void ComponentDouble::bindLoader() {
    port.LoadApplicationFile.bindMember<&ComponentDouble::load>(this);
}

void ComponentDouble::bindProperties() {
    port.GetProperty.bindMember<&ComponentDouble::property>(this);
}

void ComponentDouble::bindApplications() {
    port.GetApplicationsAndCommandLineParams.bindMember<&ComponentDouble::apps>(this);
}

SKIVReturn_t ComponentDouble::property(const std::string& name, std::string& value) {
    auto it = properties.find(name);
    // An unknown name leaves value untouched and gives an error, which is how a test tells a
    // missing property from an empty one.
    if (it == properties.end()) return SKIV_STATUS_GeneralError;
    value = it->second;
    return SKIV_STATUS_OK;
}

RecordingCallback::RecordingCallback(std::string n, std::vector<std::string>* l)
    : name(std::move(n)), log(l) {}

void RecordingCallback::note(const std::string& s) { log->push_back(name + ":" + s); }

CAInterface* RecordingCallback::ObtainInterface(if_name_t, if_rev_t, if_rev_t*) { return nullptr; }

uint32_t RecordingCallback::appliOpen(const char* f, const char* m) {
    note(std::string("open ") + f + " " + m);
    return openAnswer;
}

void RecordingCallback::appliInput(uint32_t s, uint32_t c, uint32_t* a, char*) {
    note("input " + std::to_string(s));
    *a = c;
}

void RecordingCallback::appliOutput(uint32_t s, uint32_t c, uint32_t* a, const char* b) {
    // The text is taken by its count, not up to a terminator: "hello world" with a count of 5 is
    // logged as "hello".
    note("output " + std::to_string(s) + " " + std::string(b, c));
    *a = c;
}

uint32_t RecordingCallback::appliClose(uint32_t s) {
    note("close " + std::to_string(s));
    return closeAnswer;
}

void RecordingCallback::doString(const char* s) { note(std::string("string ") + s); }

void RecordingCallback::modeChange(uint32_t m, uint32_t b) {
    note("mode " + std::to_string(m) + " " + std::to_string(b));
}

void RecordingCallback::reset(uint32_t l) { note("reset " + std::to_string(l)); }

void RecordingCallback::cycleTick() { note("tick"); }

void RecordingCallback::killInterface() { note("kill"); }

uint32_t RecordingCallback::bypass(uint32_t, const char* c, uint32_t, char*) {
    note(std::string("bypass ") + c);
    return bypassAnswer;
}

uint32_t RecordingCallback::lookupSymbol(uint32_t, const char* s, uint32_t, char*) {
    note(std::string("lookup ") + s);
    return lookupAnswer;
}

void RecordingCallback::refresh(uint32_t r) {
    note("refresh " + std::to_string(r));
    // Runs after the entry is logged, so a test can call back into the base from inside the
    // notification.
    if (onRefresh) onRefresh();
}

std::vector<char> flags(std::initializer_list<uint32_t> kinds) {
    // The vector covers every kind below SKIV_CB_Last, and a kind outside that range must not be
    // passed. Callers that use data() on the returned temporary have a valid pointer only until
    // their call expression ends.
    std::vector<char> f(SKIV_CB_Last, 0);
    for (uint32_t k : kinds) f[k] = 1;
    return f;
}

}  // namespace skivtest
