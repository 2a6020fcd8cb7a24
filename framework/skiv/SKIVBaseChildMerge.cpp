// The merged view of child targets: their register groups, registers and memory spaces are
// numbered after this target's own, once, at the first query that lists them.
#include <algorithm>
#include <vector>

#include "framework/skiv/SKIVBase.h"

namespace tq {

using ksnapi::SKIV_STATUS_OK;

void SKIVBase::addChildTarget(const std::string& name, ksnapi::SKIV* child) {
    if (!child) return;
    m_childTargets[m_instanceName + "." + name] = child;
}

void SKIVBase::prepareQuery() { mergeChildTargets(); }

void SKIVBase::mergeChildTargets() {
    std::lock_guard<std::recursive_mutex> lock(m_queryLock);
    // The per-query finalising; the first time it fixes the count of own memory spaces, to
    // which the merge adds the children's.
    m_pcMemSpaceRegIndex = kNone;
    if (!m_memSpacesFinalised) {
        m_memSpacesFinalised = true;
        m_targetFeatures.nrMemSpaces = static_cast<uint32_t>(m_memorySpaces.size());
    }
    if (!m_mergeRequested || m_merged) return;
    m_merged = true;
    uint32_t nextSpace = static_cast<uint32_t>(m_memorySpaces.size());
    uint32_t nextRegister = static_cast<uint32_t>(m_registerOrigins.size());
    for (const auto& [key, child] : m_childTargets) {
        if (key == m_instanceName) continue;
        mergeChild(key, child, nextSpace, nextRegister);
    }

    // Group names lose the leading part that all merged prefixes share, up to its last dot:
    // the groups of a single child keep their plain names. Memory spaces keep the full prefix.
    bool any = false;
    std::string common;
    for (const TargetOrigin& o : m_groupOrigins) {
        if (!o.child) continue;
        common = any ? commonPrefix(common, o.prefix) : o.prefix;
        any = true;
    }
    const size_t dot = common.rfind('.');
    const size_t cut = dot == std::string::npos ? 0 : dot + 1;
    if (cut > 0)
        for (TargetOrigin& o : m_groupOrigins)
            if (o.child) o.prefix.erase(0, cut);
}

void SKIVBase::mergeChild(const std::string& key, ksnapi::SKIV* child, uint32_t& nextSpace,
                          uint32_t& nextRegister) {
    ksnapi::SKIVTargetFeatures_t features;
    if (child->SKIVXfaceGetFeatures(&features) != SKIV_STATUS_OK) return;

    // The child part of the key ("cluster.cpu1" under "top.cluster.cpu1") and a dot.
    const std::string own = m_instanceName + ".";
    std::string prefix;
    if (key.compare(0, own.size(), own) == 0) {
        prefix = key.substr(own.size()) + ".";
    } else {
        const size_t dot = key.find('.');
        prefix = (dot == std::string::npos ? key : key.substr(dot + 1)) + ".";
    }

    if (features.nrRegisterGroups > 0) {
        std::vector<ksnapi::SKIVRegGroup_t> groups(features.nrRegisterGroups);
        uint32_t n = 0;
        if (child->SKIVRegGetGroups(0, features.nrRegisterGroups, &n, groups.data()) ==
            SKIV_STATUS_OK) {
            n = std::min<uint32_t>(n, features.nrRegisterGroups);
            std::vector<ksnapi::SKIVRegInfo_t> registers;
            for (uint32_t i = 0; i < n; ++i) {
                TargetOrigin origin;
                origin.prefix = prefix;
                origin.childIndex = i;
                origin.child = child;
                m_groupOrigins.push_back(origin);
                ++m_targetFeatures.nrRegisterGroups;
                m_groupRegisterBase.push_back(nextRegister);
                const uint32_t members = groups[i].numRegsInGroup;
                if (members == 0) continue;
                registers.assign(members, ksnapi::SKIVRegInfo_t());
                uint32_t got = 0;
                if (child->SKIVRegGetMap(i, 0, members, &got, registers.data()) != SKIV_STATUS_OK)
                    got = 0;
                got = std::min(got, members);
                for (uint32_t j = 0; j < got; ++j) {
                    TargetOrigin r;
                    r.childIndex = registers[j].regNumber;
                    r.child = child;
                    r.runLength = got - j;
                    m_registerOrigins.push_back(r);
                }
                nextRegister += got;
            }
        }
    }

    if (features.nrMemSpaces > 0) {
        std::vector<ksnapi::SKIVMemSpaceInfo_t> spaces(features.nrMemSpaces);
        uint32_t n = 0;
        if (child->SKIVMemGetSpaces(0, features.nrMemSpaces, &n, spaces.data()) == SKIV_STATUS_OK) {
            n = std::min<uint32_t>(n, features.nrMemSpaces);
            for (uint32_t i = 0; i < n; ++i) {
                TargetOrigin origin;
                origin.prefix = prefix;
                origin.childIndex = i;
                origin.child = child;
                origin.runLength = n - i;
                m_mergedMemorySpaces[nextSpace++] = origin;
            }
            m_targetFeatures.nrMemSpaces += n;
        }
    }
}

}  // namespace tq
