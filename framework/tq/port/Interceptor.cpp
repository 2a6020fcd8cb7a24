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
    callList_.reset();
}

void InvokeBase::setInterceptor(Interceptor* interceptor, uintptr_t data) {
    interceptor_ = interceptor;
    interceptorData_ = data;
    hasCallList_ = false;
    callList_.reset();
}

std::shared_ptr<Interceptor::CallList> InvokeBase::getCallList() {
    if ((!callList_ || !callList_->valid.load()) && interceptor_) {
        std::shared_ptr<Interceptor::CallList> built;
        bool has = false;
        uintptr_t datum = 0;
        interceptor_->buildCallList(this, built, has, datum);
        callList_ = std::move(built);
        hasCallList_ = has;
        callListDatum_ = datum;
    }
    if (hasCallList_) return callList_;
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
