#include "framework/scaffold/TerminateCleanup.h"

#include "host/SKIV.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

void TerminateCleanup::adoptDebugInterface(ksnapi::SKIV* object) {
    if (skiv && skiv != object) delete skiv;
    skiv = object;
}

void TerminateCleanup::run() {
    for (ksnapi::SKIV*& proxy : proxies) {
        delete proxy;
        proxy = nullptr;
    }
    delete skiv;
    skiv = nullptr;
}

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
