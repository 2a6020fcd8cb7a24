#include <cstring>

#include "host/SKIV.h"

namespace ksnapi {

CAInterface* SKIVDisassembler::ObtainInterface(if_name_t name, if_rev_t minRevision,
                                               if_rev_t* revisionOut) {
    if (!name || minRevision != 0) return nullptr;
    if (std::strcmp(name, IFNAME()) != 0 && std::strcmp(name, "ksnapi.CAInterface") != 0)
        return nullptr;
    if (revisionOut) *revisionOut = 0;
    return this;
}

}  // namespace ksnapi
