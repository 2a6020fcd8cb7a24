#include "framework/tq/port/Interceptor.h"

namespace tq {

InvokeBase::~InvokeBase() {
    if (interceptor_) {
        Interceptor* interceptor = interceptor_;
        interceptor_ = nullptr;
        target_ = nullptr;
        self_ = nullptr;
        interceptor->detach(this);
    }
    interception_.reset();
}

void InvokeBase::setInterceptor(Interceptor* interceptor, uintptr_t data) {
    interceptor_ = interceptor;
    if (!interception_) {
        if (!interceptor && data == 0) return;  // nothing to keep
        interception_ = std::make_unique<Interception>();
    }
    interception_->data = data;
    interception_->hasCallList = false;
    interception_->callList.reset();
}

std::shared_ptr<Interceptor::CallList> InvokeBase::getCallList() {
    const bool stale =
        !interception_ || !interception_->callList || !interception_->callList->valid.load();
    if (stale && interceptor_) {
        std::shared_ptr<Interceptor::CallList> built;
        bool has = false;
        uintptr_t datum = 0;
        interceptor_->buildCallList(this, built, has, datum);
        if (!interception_) interception_ = std::make_unique<Interception>();
        interception_->callList = std::move(built);
        interception_->hasCallList = has;
        interception_->callListDatum = datum;
    }
    if (interception_ && interception_->hasCallList) return interception_->callList;
    return {};
}

Interceptor* InvokeBase::chooseForConnect(const InvokeBase* self, const InvokeBase* other,
                                          const InterceptorHandle& label) {
    if (other && other->interceptor_) return other->interceptor_;
    if (self && self->interceptor_) return self->interceptor_;
    if (Interceptor::EdgeLabel* edge = labelOf(label)) return edge->interceptor;
    return nullptr;
}

Interceptor::EdgeLabel* InvokeBase::labelOf(const InterceptorHandle& handle) {
    return dynamic_cast<Interceptor::EdgeLabel*>(handle.get());
}

}  // namespace tq
