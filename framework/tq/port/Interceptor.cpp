/*
 * Keeps an object's interceptor state, which is allocated by the first setInterceptor call that
 * has something to store. Connect code picks whom to ask through chooseForConnect, while
 * getCallList has the installed interceptor build a list and caches it until it turns invalid or
 * setInterceptor runs again. The destructor notifies the interceptor before dropping the state.
 */
#include "framework/tq/port/Interceptor.h"

namespace tq {

InvokeBase::~InvokeBase() {
    // The owner is gone: getTarget() and getSelf() answer null from here on.
    if (Interceptor* interceptor = getInterceptor()) {
        // Cleared before detach, so an interceptor that queries the object during that call finds
        // none installed.
        interception_->interceptor = nullptr;
        interceptor->detach(this);
    }
    interception_.reset();
}

void InvokeBase::setInterceptor(Interceptor* interceptor, uintptr_t data) {
    if (!interception_) {
        if (!interceptor && data == 0) return;  // nothing to keep
        interception_ = std::make_unique<Interception>();
    }
    interception_->interceptor = interceptor;
    interception_->data = data;
    interception_->hasCallList = false;
    interception_->callList.reset();
}

std::shared_ptr<Interceptor::CallList> InvokeBase::getCallList() {
    Interception* state = interception_.get();
    if (!state) return {};  // no interceptor: nothing built, nothing to build
    // A null list counts as stale, so an interceptor that builds none is asked again on every
    // call.
    if ((!state->callList || !state->callList->valid.load()) && state->interceptor) {
        std::shared_ptr<Interceptor::CallList> built;
        bool has = false;
        uintptr_t datum = 0;
        state->interceptor->buildCallList(this, built, has, datum);
        state->callList = std::move(built);
        state->hasCallList = has;
        state->callListDatum = datum;
    }
    if (state->hasCallList) return state->callList;
    return {};
}

Interceptor* InvokeBase::chooseForConnect(const InvokeBase* self, const InvokeBase* other,
                                          const InterceptorHandle& label) {
    if (Interceptor* interceptor = other ? other->getInterceptor() : nullptr) return interceptor;
    if (Interceptor* interceptor = self ? self->getInterceptor() : nullptr) return interceptor;
    if (Interceptor::EdgeLabel* edge = labelOf(label)) return edge->interceptor;
    return nullptr;
}

Interceptor::EdgeLabel* InvokeBase::labelOf(const InterceptorHandle& handle) {
    // Null for an empty handle or one holding another type, so callers must test the result.
    return dynamic_cast<Interceptor::EdgeLabel*>(handle.get());
}

}  // namespace tq
