// The mix-in expansion: a group that names a mix-in gets a mixed copy of itself and of every
// class it holds, directly or through member groups, each with the mix-in's pattern added.
#include <algorithm>
#include <ostream>

#include "analysis/cpi/CPIPerClassParser.h"
#include "analysis/cpi/CorePerformanceProfile.h"
#include "analysis/cpi/Mappings.h"

namespace CPIPerClass {

namespace {

using Utils::Err;

bool FindClassIn(const std::string& name, const GroupRecord& group, const CpiDescription& d,
                 const CpiDescription* other, ClassRecord& out) {
    return d.FindClass(name, group.ISet, group.CpuType, out) ||
           (other && other->FindClass(name, group.ISet, group.CpuType, out));
}

bool FindGroupIn(const std::string& name, const GroupRecord& group, const CpiDescription& d,
                 const CpiDescription* other, GroupRecord& out) {
    return d.FindGroup(name, group.ISet, group.CpuType, out) ||
           (other && other->FindGroup(name, group.ISet, group.CpuType, out));
}

// `chain` holds the groups being mixed, outermost first; the members of `group` are mixed at
// `depth`. A group that holds itself, or a nesting deeper than the group expansion accepts,
// fails as the group expansion does.
bool MixGroupAt(const GroupRecord& group, const MixInRecord& mixIn, CpiDescription& d,
                const CpiDescription* other, std::vector<std::string>& chain, int depth) {
    GroupRecord mixed;
    mixed.Name = group.Name + "_" + mixIn.Suffix;
    if (d.FindGroup(mixed.Name, group.ISet, group.CpuType, mixed)) return true;
    if (depth > Mappings::MaxGroupDepth) {
        Err() << "ERROR: Aparently endless group indirection detected: ";
        for (size_t i = 0; i < chain.size(); ++i) Err() << (i ? " contains " : "") << chain[i];
        Err() << std::endl;
        return false;
    }
    mixed.ISet = group.ISet;
    mixed.CpuType = group.CpuType;
    for (const std::string& member : group.Classes) {
        ClassRecord c;
        if (FindClassIn(member, group, d, other, c)) {
            if (!MixClass(c, mixIn, d)) return false;
            mixed.Classes.push_back(c.Name + "_" + mixIn.Suffix);
            continue;
        }
        GroupRecord h;
        if (!FindGroupIn(member, group, d, other, h)) {
            Err() << "No definition for the group named:\"" << member << "\"" << std::endl;
            return false;
        }
        if (std::find(chain.begin(), chain.end(), member) != chain.end()) {
            Err() << "ERROR: Circular dependency detected: ";
            for (const std::string& name : chain) Err() << name << " contains ";
            Err() << member << std::endl;
            return false;
        }
        chain.push_back(member);
        const bool ok = MixGroupAt(h, mixIn, d, other, chain, depth + 1);
        chain.pop_back();
        if (!ok) return false;
        mixed.Classes.push_back(h.Name + "_" + mixIn.Suffix);
    }
    if (!d.AddGroup(mixed)) {
        Err() << "Unable to Mix \"" << mixIn.Name << "\" with the Group \"" << group.Name
              << "\" (See above in the error log)" << std::endl;
        return false;
    }
    return true;
}

}  // namespace

bool MixGroup(const GroupRecord& group, const MixInRecord& mixIn, CpiDescription& description,
              const CpiDescription* other) {
    std::vector<std::string> chain{group.Name};
    return MixGroupAt(group, mixIn, description, other, chain, 0);
}

bool MixClass(const ClassRecord& record, const MixInRecord& mixIn, CpiDescription& description) {
    if ((record.Mask & mixIn.Mask) != 0) {
        Err() << "Unable to Mix \"" << mixIn.Name << "\" with the Class \"" << record.Name
              << "\" as their Mask|Value conflicit." << std::endl;
        return false;
    }
    ClassRecord mixed = record;
    mixed.Name = record.Name + "_" + mixIn.Suffix;
    mixed.Mask = record.Mask | mixIn.Mask;
    mixed.Value = record.Value | mixIn.Value;
    mixed.Defined = false;
    mixed.Prohibited.clear();
    for (const MaskValue& pair : record.Prohibited) {
        const uint32_t shared = pair.Mask & mixIn.Mask;
        if (shared == 0) {
            mixed.Prohibited.push_back(pair);
        } else if ((pair.Value & shared) == (mixIn.Value & shared)) {
            // Every mixed opcode agrees with the pair on the shared bits: only the rest of the
            // pair still tells opcodes apart.
            mixed.Prohibited.push_back({pair.Mask & ~shared, pair.Value & ~shared});
        }
        // Otherwise no mixed opcode can match the pair: it is dropped.
    }
    ClassRecord existing;
    if (description.FindClass(mixed.Name, record.ISet, record.CpuType, existing)) {
        if (existing.Mask == mixed.Mask && existing.Value == mixed.Value &&
            SameProhibited(existing.Prohibited, mixed.Prohibited))
            return true;
        Err() << "There already exists an Instruction Class \"" << mixed.Name
              << "\" which conflicts with the Mixed Class formed from Instruction Class \""
              << record.Name << "\" and MixInType \"" << mixIn.Name << "\"" << std::endl;
        return false;
    }
    if (!description.AddClass(mixed)) {
        Err() << "Unable to Mix \"" << mixIn.Name << "\" with the Class \"" << record.Name
              << "\" (See above in the error log)" << std::endl;
        return false;
    }
    return true;
}

bool CPIPerClassParser::ApplyMixIns(const CpiDescription* other) {
    // Only the groups there now: mixed groups are never mixed again.
    const std::vector<GroupRecord> groups = Description.Groups;
    for (const GroupRecord& group : groups) {
        for (const std::string& name : group.Mix) {
            const auto mixIn = std::find_if(Description.MixIns.begin(), Description.MixIns.end(),
                                            [&](const MixInRecord& m) { return m.Name == name; });
            if (mixIn == Description.MixIns.end()) {
                Err() << "ERROR: Unable to find a definition for the Mix type:" << name
                      << std::endl;
                return false;
            }
            const MixInRecord copy = *mixIn;  // MixGroup may grow the lists
            if (!MixGroup(group, copy, Description, other)) return false;
        }
    }
    return true;
}

}  // namespace CPIPerClass
