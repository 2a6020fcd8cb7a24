/*
 * Keeps for each instruction set a forest of mask and value patterns with a CPI, where children
 * are narrower patterns inside their parent. AddClassMapping places a node through Insert, which
 * uses Contains to nest it; MatchCpi starts from the table's default and lets the deepest match on
 * its path decide. Methods that change tables or defaults first clear memo_ with ForgetCpis. Sort
 * fixes the order of siblings, while CheckSizes and CheckUniqueMatch report trees of mixed sizes
 * and opcodes that fit several classes.
 */
#include "analysis/cpi/CorePerformanceProfile.h"

#include <algorithm>
#include <iomanip>

#include "analysis/cpi/CpiDescription.h"

namespace CPIPerClass {

// True when every opcode that fits `inner` also fits `outer`: the outer fixes no bit that the
// inner leaves open, and they agree on those it fixes. 0xF0|0x20 contains 0xFF|0x23, since 0x23 &
// 0xF0 is 0x20. A pattern contains itself.
bool Contains(const MaskValue& outer, const MaskValue& inner) {
    return (outer.Mask & inner.Mask) == outer.Mask && (inner.Value & outer.Mask) == outer.Value;
}

bool Comparable(const MaskValue& a, const MaskValue& b) { return Contains(a, b) || Contains(b, a); }

// Two patterns share an opcode when they agree on the bits both fix. 0xF0|0x20 and 0x0F|0x03 fix
// no common bit, and 0x23 fits both.
bool Intersect(const MaskValue& a, const MaskValue& b) {
    const uint32_t both = a.Mask & b.Mask;
    return (both & a.Value) == (both & b.Value);
}

bool SameProhibited(const std::vector<MaskValue>& p, const std::vector<MaskValue>& q) {
    if (p.size() != q.size()) return false;
    for (const MaskValue& a : p)
        if (std::find(q.begin(), q.end(), a) == q.end()) return false;
    return true;
}

bool ProhibitedCompatible(const std::vector<MaskValue>& p, const std::vector<MaskValue>& q,
                          uint32_t mask, uint32_t value) {
    // An exclusion in `p` is no obstacle if some entry of `q` is wider or narrower than it, or if
    // it cannot touch the pattern mask|value at all. Otherwise the candidate could cover opcodes
    // that the parent excludes.
    for (const MaskValue& a : p) {
        bool comparable = false;
        for (const MaskValue& b : q) comparable = comparable || Comparable(a, b);
        if (!comparable && Intersect(a, {mask, value})) return false;
    }
    return true;
}

bool SameEncoding(const ClassMapping& a, const ClassMapping& b) {
    return a.Mask == b.Mask && a.Value == b.Value && SameProhibited(a.Prohibited, b.Prohibited);
}

// Equal encodings are ruled out, so a node never contains itself; Insert relies on this to update
// a duplicate instead of nesting it.
bool Contains(const ClassMapping& parent, const ClassMapping& candidate) {
    return Contains(parent.Pattern(), candidate.Pattern()) &&
           ProhibitedCompatible(parent.Prohibited, candidate.Prohibited, candidate.Mask,
                                candidate.Value) &&
           !SameEncoding(parent, candidate) && parent.Size == candidate.Size;
}

bool ClassMapping::FindCpi(uint32_t opcode, double& cpi) const {
    if (!Matches(opcode)) return false;
    // The node's own CPI is set first and a matching child overwrites it, so the deepest match
    // wins: parent 2.0 with a matching child 3.0 gives 3.0. On false, `cpi` is untouched.
    cpi = Cpi;
    for (const ClassMapping& sub : SubClasses)
        if (sub.FindCpi(opcode, cpi)) break;
    return true;
}

// Counts only the innermost matches: a node names itself if none of its children fit. A parent
// with one matching child gives 1, with two matching siblings 2.
int ClassMapping::CollectMatches(uint32_t opcode, std::vector<std::string>& names) const {
    if (!Matches(opcode)) return 0;
    int sum = 0;
    for (const ClassMapping& sub : SubClasses) sum += sub.CollectMatches(opcode, names);
    if (sum != 0) return sum;
    names.push_back(Name);
    return 1;
}

bool ClassMapping::operator<(const ClassMapping& o) const {
    if (Mask != o.Mask) return Mask < o.Mask;
    if (Value != o.Value) return Value < o.Value;
    return std::lexicographical_compare(
        Prohibited.begin(), Prohibited.end(), o.Prohibited.begin(), o.Prohibited.end(),
        [](const MaskValue& a, const MaskValue& b) {
            return a.Mask != b.Mask ? a.Mask < b.Mask : a.Value < b.Value;
        });
}

void ClassMapping::Dump(std::ostream& out, int indent) const {
    const std::ios::fmtflags flags = out.flags();
    const char fill = out.fill();
    // setw holds for one output only and is repeated for each number, whereas hex and the '0' fill
    // stay on until they are reset before the Cpi.
    const auto hex8 = [&](uint32_t v) -> std::ostream& {
        return out << std::hex << std::setfill('0') << std::setw(8) << v;
    };
    out << std::string(static_cast<size_t>(indent), ' ');
    out << "(0x";
    hex8(Mask) << "|0x";
    hex8(Value) << ") ";
    if (Prohibited.size() == 1) {
        out << "Prohibited(0x";
        hex8(Prohibited[0].Mask) << "|0x";
        hex8(Prohibited[0].Value) << ") ";
    } else if (Prohibited.size() > 1) {
        out << "Prohibited[";
        for (size_t i = 0; i < Prohibited.size(); ++i) {
            if (i) out << " && ";
            out << "(0x";
            hex8(Prohibited[i].Mask) << "|0x";
            hex8(Prohibited[i].Value) << ")";
        }
        out << "] ";
    }
    out << "Cpi:" << std::dec << std::setfill(fill) << Cpi << " Name:" << Name << std::endl;
    out.flags(flags);
    for (const ClassMapping& sub : SubClasses) sub.Dump(out, indent + 4);
}

namespace {

void Insert(std::vector<ClassMapping>& level, ClassMapping node) {
    for (ClassMapping& p : level) {
        // A node that fits inside an existing one goes down that branch, the first that contains
        // it, and this level stays unchanged.
        if (Contains(p, node)) return Insert(p.SubClasses, std::move(node));
        if (SameEncoding(p, node)) {
            // Same encoding again: the later CPI replaces the earlier one, but the first name is
            // kept.
            p.Cpi = node.Cpi;
            return;
        }
    }
    std::vector<ClassMapping> rest;
    rest.reserve(level.size() + 1);
    rest.emplace_back();  // the new node's place, filled below
    // The new node may be wider than some already here. Adding 0xF0|0x20 to a level with 0xFF|0x23
    // moves the latter, with its own subtree, below the new node; the others keep their order
    // behind it.
    for (ClassMapping& q : level) {
        if (Contains(node, q))
            node.SubClasses.push_back(std::move(q));
        else
            rest.push_back(std::move(q));
    }
    rest.front() = std::move(node);
    level = std::move(rest);
}

// Lookups stop at the first sibling that fits, so this order, smaller Mask first, decides between
// overlapping siblings.
void SortLevel(std::vector<ClassMapping>& level) {
    std::sort(level.begin(), level.end());
    for (ClassMapping& node : level) SortLevel(node.SubClasses);
}

bool CheckSizeTree(const ClassMapping& node, const ClassMapping& root) {
    if (node.Size != root.Size) {
        Utils::Err() << "ERROR: Inst \"" << node.Name << "\" has size " << node.Size
                     << " but its root is Inst \"" << root.Name << "\" of size " << root.Size << "."
                     << std::endl;
        return false;
    }
    bool ok = true;
    // The call stands before `&& ok` so that the remaining children are still checked, and
    // reported, after one has failed.
    for (const ClassMapping& sub : node.SubClasses) ok = CheckSizeTree(sub, root) && ok;
    return ok;
}

bool IsTable(int iset) { return iset >= 0 && iset < CorePerformanceProfile::kTables; }

}  // namespace

void CorePerformanceProfile::AddClassMapping(int iset, uint32_t mask, uint32_t value,
                                             const std::vector<MaskValue>& prohibited, double cpi,
                                             const std::string& name, int size) {
    if (!IsTable(iset)) return;
    // Stored results may no longer hold once the tables change.
    ForgetCpis();
    ClassMapping node;
    node.Mask = mask;
    node.Value = value;
    node.Prohibited = prohibited;
    node.Cpi = cpi;
    node.Name = name;
    node.Size = size;
    Insert(Tables[iset].Classes, std::move(node));
}

bool CorePerformanceProfile::HasClassMapping(int iset, const ClassRecord& record) const {
    if (!IsTable(iset)) return false;
    // Cpi is not filled in, as neither SameEncoding nor Contains looks at it.
    ClassMapping node;
    node.Mask = record.Mask;
    node.Value = record.Value;
    node.Prohibited = record.Prohibited;
    node.Name = record.Name;
    node.Size = static_cast<int>(record.Size);
    const std::vector<ClassMapping>* level = &Tables[iset].Classes;
    for (;;) {
        const std::vector<ClassMapping>* deeper = nullptr;
        for (const ClassMapping& p : *level) {
            if (SameEncoding(p, node)) return true;
            // Follows the first containing node down, the way Insert does, until the encoding
            // turns up or no node contains it.
            if (Contains(p, node)) {
                deeper = &p.SubClasses;
                break;
            }
        }
        if (!deeper) return false;
        level = deeper;
    }
}

// `iset` is used as an index without a test, so it must be a valid table number. An opcode that
// fits no class gets the table's default.
double CorePerformanceProfile::MatchCpi(uint32_t opcode, int iset) const {
    const ISetCpiTable& table = Tables[iset];
    const int size = Utils::GetInstructionSize(opcode, iset);
    double cpi = table.DefaultCpi;
    for (const ClassMapping& node : table.Classes) {
        // The pattern first, here: most classes fail it, and the walk below is a call.
        if (node.Size != size || (opcode & node.Mask) != node.Value) continue;
        // FindCpi can still refuse, since it asks Matches again; `cpi` then keeps the default and
        // the search goes on.
        if (node.FindCpi(opcode, cpi)) break;
    }
    return cpi;
}

// Const although it writes to memo_, which therefore has to be mutable.
void CorePerformanceProfile::ForgetCpis() const {
    for (MemoEntry& e : memo_) e = MemoEntry{};
}

void CorePerformanceProfile::SetDefaultCpi(double cpi, int iset) {
    ForgetCpis();
    // Tested before IsTable because ISetAny stands for every table here, not for one index.
    if (iset == Utils::ISetAny) {
        for (ISetCpiTable& t : Tables) t.DefaultCpi = cpi;
    } else if (IsTable(iset)) {
        Tables[iset].DefaultCpi = cpi;
    }
}

void CorePerformanceProfile::Sort() {
    ForgetCpis();
    for (ISetCpiTable& t : Tables) SortLevel(t.Classes);
}

void CorePerformanceProfile::Dump(std::ostream& out) const {
    const std::string rule(80, '-');
    out << rule << std::endl;
    out << "Core Performance Profile: " << Name << std::endl;
    out << rule << std::endl;
    for (int i = 0; i < kTables; ++i) {
        out << "Instruction Set: " << Utils::GetInstructSetName(i)
            << " Default Cpi:" << Tables[i].DefaultCpi << std::endl;
        for (const ClassMapping& node : Tables[i].Classes) node.Dump(out, 4);
    }
}

bool CorePerformanceProfile::CheckSizes() const {
    bool ok = true;
    for (const ISetCpiTable& t : Tables)
        for (const ClassMapping& root : t.Classes) ok = CheckSizeTree(root, root) && ok;
    return ok;
}

bool CorePerformanceProfile::CheckUniqueMatch(uint32_t opcode, int iset) const {
    if (iset == Utils::ISetAny) {
        bool ok = true;
        for (int i = 0; i < kTables; ++i) ok = CheckUniqueMatch(opcode, i) && ok;
        return ok;
    }
    if (!IsTable(iset)) return true;
    const int size = Utils::GetInstructionSize(opcode, iset);
    std::vector<std::string> names;
    int sum = 0;
    for (const ClassMapping& node : Tables[iset].Classes)
        if (node.Size == size) sum += node.CollectMatches(opcode, names);
    // No match is fine too: the default CPI applies then.
    if (sum <= 1) return true;
    std::ostream& err = Utils::Err();
    const std::ios::fmtflags flags = err.flags();
    err << "ERROR: Instruction with opcode:0x" << std::hex << opcode << std::dec
        << " maps to multiple instruction classes"
        << " in instruction set \"" << Utils::GetInstructSetName(iset) << "\" (";
    for (size_t i = 0; i < names.size(); ++i) err << (i ? "," : "") << '"' << names[i] << '"';
    err << ")" << std::endl;
    err.flags(flags);
    return false;
}

}  // namespace CPIPerClass
