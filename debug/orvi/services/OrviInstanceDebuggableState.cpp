#include "debug/orvi/services/OrviInstanceDebuggableState.h"

#include "debug/orvi/services/OrviInstanceServiceHost.h"

namespace orvi {
namespace r0master {

namespace {
constexpr OrviU64JsonKey kRequest("request");
constexpr OrviU64JsonKey kEnable("enable");

template <class AddOn>
void callSet(const FlagSetDelegate& delegate, bool value, OrviServiceRequest& request) {
    OrviErrorCode code = delegate(value);
    if (code != E_ok) throw orviServiceError(code, AddOn::kSetFailed);
    request.setResultNull();
}

template <class AddOn>
bool callGet(const FlagGetDelegate& delegate) {
    bool flag = false;
    OrviErrorCode code = delegate(flag);
    if (code != E_ok) throw orviServiceError(code, AddOn::kGetFailed);
    return flag;
}
}  // namespace

OrviInstanceDebuggableState::OrviInstanceDebuggableState(OrviServiceHost* instance) {
    if (instance) attachTo(*instance);
}

OrviInstanceDebuggableState::OrviInstanceDebuggableState(OrviInstance& instance) {
    attachTo(instance);
}

void OrviInstanceDebuggableState::attachTo(OrviInstance& instance) {
    if (instance_) throw OrviInternalError(kAlreadyAttached);
    ownedHost_.reset(new OrviInstanceServiceHost(instance));
    attachTo(*ownedHost_);
}

void OrviInstanceDebuggableState::attachTo(OrviServiceHost& instance) {
    if (instance_) throw OrviInternalError(kAlreadyAttached);
    instance_ = &instance;
    using Self = OrviInstanceDebuggableState;
    instance.registerFunction("debuggableState_setRequest", kOwnerTypeName,
                              makeServiceHandler([this](OrviServiceRequest& r) {
                                  bool value = true;
                                  r.getOptionalArgBool(kRequest, value);
                                  callSet<Self>(set_, value, r);
                              }));
    instance.registerFunction("debuggableState_getAcknowledge", kOwnerTypeName,
                              makeServiceHandler([this](OrviServiceRequest& r) {
                                  bool flag = callGet<Self>(get_);
                                  r.beginResult().writeBool(flag);
                              }));
}

OrviInstancePerInstanceExecution::OrviInstancePerInstanceExecution(OrviServiceHost* instance) {
    if (instance) attachTo(*instance);
}

OrviInstancePerInstanceExecution::OrviInstancePerInstanceExecution(OrviInstance& instance) {
    attachTo(instance);
}

void OrviInstancePerInstanceExecution::attachTo(OrviInstance& instance) {
    ownedHost_.reset(new OrviInstanceServiceHost(instance));
    attachTo(*ownedHost_);
}

void OrviInstancePerInstanceExecution::attachTo(OrviServiceHost& instance) {
    instance_ = &instance;
    using Self = OrviInstancePerInstanceExecution;
    instance.registerFunction("perInstanceExecution_setState", kOwnerTypeName,
                              makeServiceHandler([this](OrviServiceRequest& r) {
                                  bool enable = false;
                                  if (!r.getOptionalArgBool(kEnable, enable)) r.requireArg(kEnable);
                                  callSet<Self>(set_, enable, r);
                              }));
    instance.registerFunction("perInstanceExecution_getState", kOwnerTypeName,
                              makeServiceHandler([this](OrviServiceRequest& r) {
                                  bool flag = callGet<Self>(get_);
                                  OrviU64JsonWriterScope object = r.beginResult().beginObject();
                                  object.addMember(kEnable, flag);
                              }));
}

}  // namespace r0master
}  // namespace orvi
