// Register groups, register maps and compound-register lists, own and merged.
#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/skiv/SKIVBase.h"

namespace tq {

using ksnapi::SKIV_STATUS_IllegalArgument;
using ksnapi::SKIV_STATUS_OK;

uint32_t SKIVBase::mergedGroupRegisterCount(uint32_t group) const {
    // Merged groups number their registers one after the other, so a group's registers end
    // where the next merged group's begin (or at the last register).
    const uint32_t base = m_groupRegisterBase[group];
    uint32_t end = static_cast<uint32_t>(m_registerOrigins.size());
    for (size_t g = group + 1; g < m_groupOrigins.size(); ++g) {
        if (m_groupOrigins[g].child) {
            end = m_groupRegisterBase[g];
            break;
        }
    }
    return end > base ? end - base : 0;
}

SKIVReturn_t SKIVBase::SKIVRegGetGroups(uint32_t groupIndex, uint32_t desiredNumOfRegGroups,
                                        uint32_t* actualNumOfRegGroups,
                                        ksnapi::SKIVRegGroup_t* reg) {
    if (!actualNumOfRegGroups || !reg) return SKIV_STATUS_IllegalArgument;
    *actualNumOfRegGroups = 0;
    mergeChildTargets();
    if (groupIndex >= m_targetFeatures.nrRegisterGroups) return SKIV_STATUS_OK;

    const uint32_t own = ownRegisterGroupCount();
    uint32_t j = 0;
    while (j < desiredNumOfRegGroups && static_cast<uint64_t>(groupIndex) + j < own) {
        reg[j] = *m_ownGroupsById[groupIndex + j];
        ++j;
    }
    if (j < desiredNumOfRegGroups && m_merged) {
        while (j < desiredNumOfRegGroups) {
            const uint64_t g = static_cast<uint64_t>(groupIndex) + j;
            if (g >= m_groupOrigins.size() || !m_groupOrigins[g].child) break;
            const TargetOrigin& origin = m_groupOrigins[g];
            // Ask for no more than the groups this child gave in a row from here, so that a
            // child listing more than it gave at the merge cannot take the next child's ids.
            uint32_t run = 1;
            while (g + run < m_groupOrigins.size() && run < desiredNumOfRegGroups - j &&
                   m_groupOrigins[g + run].child == origin.child &&
                   m_groupOrigins[g + run].childIndex == origin.childIndex + run)
                ++run;
            uint32_t got = 0;
            if (origin.child->SKIVRegGetGroups(origin.childIndex, run, &got, reg + j) !=
                    SKIV_STATUS_OK ||
                got == 0)
                break;
            got = std::min(got, run);
            for (uint32_t k = 0; k < got; ++k) {
                ksnapi::SKIVRegGroup_t& out = reg[j + k];
                const std::string& prefix = m_groupOrigins[g + k].prefix;
                const std::string name = prefix + out.name;
                out.groupID = groupIndex + j + k;
                ksnapi::copySKIVText(out.name, name.c_str());
                ksnapi::copySKIVText(out.description, name.c_str());
            }
            j += got;
            if (got < run) break;
        }
    }
    *actualNumOfRegGroups = j;
    return SKIV_STATUS_OK;
}

SKIVReturn_t SKIVBase::SKIVRegGetMap(uint32_t groupID, uint32_t startRegisterIndex,
                                     uint32_t desiredNumOfRegisters, uint32_t* actualNumOfRegisters,
                                     ksnapi::SKIVRegInfo_t* reg) {
    if (!actualNumOfRegisters || !reg) return SKIV_STATUS_IllegalArgument;
    *actualNumOfRegisters = 0;
    mergeChildTargets();

    if (groupID == ksnapi::SKIV_REG_ALLGROUPS) {
        const uint32_t groupCount = m_targetFeatures.nrRegisterGroups;
        std::vector<ksnapi::SKIVRegGroup_t> groups(groupCount);
        uint32_t listed = 0;
        if (groupCount > 0) {
            const SKIVReturn_t status = SKIVRegGetGroups(0, groupCount, &listed, groups.data());
            if (status != SKIV_STATUS_OK) return status;
            listed = std::min(listed, groupCount);
        }
        const uint64_t start = startRegisterIndex;
        const uint64_t end = start + desiredNumOfRegisters;
        uint64_t position = 0;  // of the group's first register in the concatenated list
        uint32_t copied = 0;
        std::vector<ksnapi::SKIVRegInfo_t> members;
        for (uint32_t g = 0; g < listed && position < end; ++g) {
            const uint32_t n = groups[g].numRegsInGroup;
            if (position + n <= start) {
                position += n;
                continue;
            }
            members.assign(n, ksnapi::SKIVRegInfo_t());
            uint32_t got = 0;
            if (n > 0) {
                const SKIVReturn_t status =
                    SKIVRegGetMap(groups[g].groupID, 0, n, &got, members.data());
                if (status != SKIV_STATUS_OK) return status;
            }
            for (uint32_t k = 0; k < got && k < n; ++k) {
                const uint64_t p = position + k;
                if (p >= start && p < end) reg[copied++] = members[k];
            }
            position += n;
        }
        *actualNumOfRegisters = copied;
        return SKIV_STATUS_OK;
    }

    if (groupID >= m_targetFeatures.nrRegisterGroups) return SKIV_STATUS_OK;
    if (groupID < ownRegisterGroupCount()) {
        const std::vector<uint32_t>& members = m_groupRegisterIndices[groupID];
        uint32_t copied = 0;
        for (uint64_t i = startRegisterIndex; i < members.size() && copied < desiredNumOfRegisters;
             ++i)
            reg[copied++] = registerInfo(members[i]);
        *actualNumOfRegisters = copied;
        return SKIV_STATUS_OK;
    }
    if (!m_merged || groupID >= m_groupOrigins.size() || !m_groupOrigins[groupID].child)
        return SKIV_STATUS_OK;
    const TargetOrigin& origin = m_groupOrigins[groupID];
    const uint32_t covered = mergedGroupRegisterCount(groupID);
    if (startRegisterIndex >= covered) return SKIV_STATUS_OK;
    const uint32_t asked = std::min(desiredNumOfRegisters, covered - startRegisterIndex);
    uint32_t got = 0;
    const SKIVReturn_t status =
        origin.child->SKIVRegGetMap(origin.childIndex, startRegisterIndex, asked, &got, reg);
    if (status != SKIV_STATUS_OK) return status;
    got = std::min(got, asked);
    for (uint32_t k = 0; k < got; ++k)
        reg[k].regNumber = m_groupRegisterBase[groupID] + startRegisterIndex + k;
    *actualNumOfRegisters = got;
    return SKIV_STATUS_OK;
}

SKIVReturn_t SKIVBase::SKIVRegGetCompound(uint32_t regNumber, uint32_t componentIndex,
                                          uint32_t desiredNumOfComponents,
                                          uint32_t* actualNumOfcomponents, uint32_t* components) {
    if (!actualNumOfcomponents || !components) return SKIV_STATUS_IllegalArgument;
    *actualNumOfcomponents = 0;
    mergeChildTargets();

    if (regNumber < m_registerTable.size()) {
        auto it = m_compoundRegisters.find(m_registerTable[regNumber].registerId);
        // Only the compound register itself lists components: its fields share its id.
        if (it == m_compoundRegisters.end() || it->second.empty() ||
            it->second.front() != regNumber)
            return SKIV_STATUS_OK;
        const std::vector<uint32_t>& list = it->second;
        uint32_t copied = 0;
        for (uint64_t i = static_cast<uint64_t>(componentIndex) + 1;
             i < list.size() && copied < desiredNumOfComponents; ++i)
            components[copied++] = list[i];
        *actualNumOfcomponents = copied;
        return SKIV_STATUS_OK;
    }
    if (!m_merged || regNumber >= m_registerOrigins.size() || !m_registerOrigins[regNumber].child)
        return SKIV_STATUS_OK;
    const TargetOrigin& origin = m_registerOrigins[regNumber];
    uint32_t got = 0;
    const SKIVReturn_t status = origin.child->SKIVRegGetCompound(
        origin.childIndex, componentIndex, desiredNumOfComponents, &got, components);
    if (status != SKIV_STATUS_OK) return status;
    got = std::min(got, desiredNumOfComponents);
    for (uint32_t k = 0; k < got; ++k) components[k] += regNumber - origin.childIndex;
    *actualNumOfcomponents = got;
    return SKIV_STATUS_OK;
}

}  // namespace tq
