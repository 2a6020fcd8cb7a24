#include "framework/skiv/SSKIV.h"

#include "framework/skiv/SKIVBase.h"

namespace tq {

using ksnapi::SKIVReturn_t;

ksnapi::CAInterface* SSKIV::ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                            ksnapi::if_rev_t* revisionOut) {
    return target_->ObtainInterface(name, minRevision, revisionOut);
}
SKIVReturn_t SSKIV::SKIVXfaceGetFeatures(ksnapi::SKIVTargetFeatures_t* f) {
    return target_->SKIVXfaceGetFeatures(f);
}
SKIVReturn_t SSKIV::SKIVXfaceGetError(uint32_t max, uint32_t* actual, char* message) {
    return target_->SKIVXfaceGetError(max, actual, message);
}
SKIVReturn_t SSKIV::SKIVGetTargetInfo(ksnapi::SKIVTargetInfo_t* t) {
    return target_->SKIVGetTargetInfo(t);
}
SKIVReturn_t SSKIV::SKIVGetParameters(uint32_t s, uint32_t d, uint32_t* a,
                                      ksnapi::SKIVParameterInfo_t* p) {
    return target_->SKIVGetParameters(s, d, a, p);
}
SKIVReturn_t SSKIV::SKIVGetParameterInfo(const char* n, ksnapi::SKIVParameterInfo_t* p) {
    return target_->SKIVGetParameterInfo(n, p);
}
SKIVReturn_t SSKIV::SKIVGetParameterValues(uint32_t c, uint32_t* a,
                                           ksnapi::SKIVParameterValue_t* v) {
    return target_->SKIVGetParameterValues(c, a, v);
}
SKIVReturn_t SSKIV::SKIVSetParameters(uint32_t c, ksnapi::SKIVParameterValue_t* v,
                                      ksnapi::SKIVFactoryErrorMessage_t* e) {
    return target_->SKIVSetParameters(c, v, e);
}
SKIVReturn_t SSKIV::SKIVExecStop() {
    target_->stopSimulation();
    return ksnapi::SKIV_STATUS_OK;
}
SKIVReturn_t SSKIV::SKIVGetInstructionCount(uint64_t* c) {
    return target_->SKIVGetInstructionCount(c);
}
SKIVReturn_t SSKIV::SKIVRegGetGroups(uint32_t g, uint32_t d, uint32_t* a,
                                     ksnapi::SKIVRegGroup_t* r) {
    return target_->SKIVRegGetGroups(g, d, a, r);
}
SKIVReturn_t SSKIV::SKIVRegGetMap(uint32_t g, uint32_t s, uint32_t d, uint32_t* a,
                                  ksnapi::SKIVRegInfo_t* r) {
    return target_->SKIVRegGetMap(g, s, d, a, r);
}
SKIVReturn_t SSKIV::SKIVRegGetCompound(uint32_t r, uint32_t i, uint32_t d, uint32_t* a,
                                       uint32_t* c) {
    return target_->SKIVRegGetCompound(r, i, d, a, c);
}
SKIVReturn_t SSKIV::SKIVRegWrite(uint32_t c, ksnapi::SKIVReg_t* r, uint32_t* w, bool s) {
    return target_->SKIVRegWrite(c, r, w, s);
}
SKIVReturn_t SSKIV::SKIVRegRead(uint32_t c, ksnapi::SKIVReg_t* r, uint32_t* n, bool s) {
    return target_->SKIVRegRead(c, r, n, s);
}
uint64_t SSKIV::SKIVGetPC(bool* v) { return target_->SKIVGetPC(v); }
uint64_t SSKIV::SKIVGetPC() { return target_->SKIVGetPC(); }
SKIVReturn_t SSKIV::SKIVMemGetSpaces(uint32_t s, uint32_t d, uint32_t* a,
                                     ksnapi::SKIVMemSpaceInfo_t* m) {
    return target_->SKIVMemGetSpaces(s, d, a, m);
}
SKIVReturn_t SSKIV::SKIVMemGetBlocks(uint32_t sp, uint32_t i, uint32_t d, uint32_t* a,
                                     ksnapi::SKIVMemBlockInfo_t* b) {
    return target_->SKIVMemGetBlocks(sp, i, d, a, b);
}
SKIVReturn_t SSKIV::SKIVMemWrite(ksnapi::SKIVAddrComplete_t addr, uint32_t units, uint32_t unitSize,
                                 const uint8_t* data, uint32_t* actual, uint8_t doSideEffects) {
    return target_->handleMemWrite(addr, units, unitSize, data, actual, doSideEffects);
}
SKIVReturn_t SSKIV::SKIVMemRead(ksnapi::SKIVAddrComplete_t addr, uint32_t units, uint32_t unitSize,
                                uint8_t* data, uint32_t* actual, uint8_t doSideEffects) {
    return target_->handleMemRead(addr, units, unitSize, data, actual, doSideEffects);
}
SKIVReturn_t SSKIV::SKIVBptGetList(uint32_t s, uint32_t d, uint32_t* a,
                                   ksnapi::SKIVBptDescription_t* b) {
    return target_->SKIVBptGetList(s, d, a, b);
}
SKIVReturn_t SSKIV::SKIVBptRead(uint32_t id, ksnapi::SKIVBptRequest_t* r) {
    return target_->SKIVBptRead(id, r);
}
SKIVReturn_t SSKIV::SKIVBptSet(ksnapi::SKIVBptRequest_t* r, uint32_t* id) {
    return target_->SKIVBptSet(r, id);
}
SKIVReturn_t SSKIV::SKIVBptClear(uint32_t id) { return target_->SKIVBptClear(id); }
SKIVReturn_t SSKIV::SKIVBptConfigure(uint32_t id, ksnapi::SKIVBptConfigure_t c) {
    return target_->SKIVBptConfigure(id, c);
}
// The facade asks under a name of its own, not the target's decoder name, so a target that
// publishes only "ksnapi.SKIVDisassembler2" answers null here.
ksnapi::SKIVDisassembler* SSKIV::SKIVGetDisassembler() {
    return static_cast<ksnapi::SKIVDisassembler*>(
        target_->ObtainInterface("ksnapi.SSKIVDisassembler2", 0, nullptr));
}

}  // namespace tq
