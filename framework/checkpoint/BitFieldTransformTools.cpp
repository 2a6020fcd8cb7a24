// Tools around a compiled BitTransform: the C-like code listing, symbol removal and renaming, and
// the report of destination bits that several transforms would all write.
#include <iomanip>
#include <map>
#include <ostream>

#include "framework/checkpoint/BitFieldTransform.h"
#include "host/StringUtils.h"

namespace cp {

namespace {

// "0b" and bits width-1..0, with "_" after every bit whose index is a non-zero multiple of 8.
void streamBinary(std::ostream& os, uint64_t value, unsigned width) {
    const std::ios_base::fmtflags flags = os.flags();
    const std::streamsize w = os.width();
    const char fill = os.fill();
    os.width(0);
    std::string digits = "0b";
    for (unsigned i = width; i-- > 0;) {
        digits += ((value >> i) & 1) ? '1' : '0';
        if (i != 0 && i % 8 == 0) digits += '_';
    }
    os << digits;
    os.flags(flags);
    os.width(w);
    os.fill(fill);
}

unsigned popCount(uint64_t v) {
    unsigned n = 0;
    for (; v; v &= v - 1) ++n;
    return n;
}

void streamBits(std::ostream& os, uint64_t bits) {
    os << (popCount(bits) == 1 ? "bit " : "bits ");
    formatBitSetRanges(os, bits);
}

}  // namespace

void BitTransform::emitCode(std::ostream& os) const {
    for (const TransformDestination& d : destinations_) {
        const TransformSymbol& dsym = symbols_[d.symbolIndex];
        os << std::setw(20) << dsym.name << "[" << std::to_string(dsym.width - 1) << ":0] = "
           << "(current & ";
        streamBinary(os, d.keepMask, dsym.width);
        os << ")";
        for (uint32_t i = d.firstStep; i != d.endStep; ++i) {
            const TransformStep& step = steps_[i];
            const TransformSymbol& ssym = symbols_[step.source];
            os << " | ((" << ssym.name << " & ";
            streamBinary(os, step.mask, ssym.width);
            if (step.shift == 0) {
                os << "))";
            } else if (step.shift < 0) {
                os << ") >> " << std::to_string(-step.shift) << ")";
            } else {
                os << ") << " << std::to_string(step.shift) << ")";
            }
        }
        os << "\n";
    }
}

BitTransform& BitTransform::removeSymbol(const std::string& name, std::ostream* errors) {
    unsigned count = 0;
    for (TransformSymbol& s : symbols_) {
        if (s.name != name) continue;
        s.name.clear();
        s.flags = 0;
        ++count;
    }
    if (count == 1 || !errors) return *this;
    *errors << "Attempt to remove symbol:-\n    " << name << "\nfailed as:-\n"
            << (count == 0 ? "    - the symbol doesn't exist.\n"
                           : "    - the symbol exists multiple times.\n");
    return *this;
}

BitTransform& BitTransform::renameSymbol(const std::string& oldName, const std::string& newName,
                                         std::ostream* errors) {
    unsigned oldCount = 0;
    std::size_t last = 0;
    for (std::size_t i = 0; i < symbols_.size(); ++i) {
        if (symbols_[i].name != oldName) continue;
        ++oldCount;
        last = i;
    }
    unsigned clashes = 0;
    for (std::size_t i = 0; i < symbols_.size(); ++i)
        if (symbols_[i].name == newName && !(oldCount > 0 && i == last)) ++clashes;
    if (oldCount == 1 && clashes == 0) {
        symbols_[last].name = newName;
        return *this;
    }
    if (!errors) return *this;
    *errors << "Attempt to rename symbol:-\n    " << oldName << "\nto:-\n    " << newName
            << "\nfailed as:-\n";
    if (oldCount == 0) *errors << "    - the symbol doesn't exist.\n";
    if (oldCount > 1) *errors << "    - the symbol was defined multiple times.\n";
    if (clashes > 0) *errors << "    - a symbol with the new name already exists.\n";
    *errors << "\n";
    return *this;
}

bool checkTransformsDisjoint(std::ostream& os, const std::vector<BitTransformEntry>& entries) {
    struct Claim {
        uint64_t bits;
        const BitTransform* transform;
        const std::string* name;
    };
    std::map<std::string, std::vector<Claim>> claims;
    std::map<std::string, const BitTransform*> involved;
    bool conflict = false;

    for (const BitTransformEntry& entry : entries) {
        if (!entry.transform) continue;
        for (const TransformSymbol& s : entry.transform->symbols()) {
            if (!s.hasDestinationRole() || !s.isAssigned()) continue;
            const uint64_t bits = ~s.unassignedBits;
            std::vector<Claim>& list = claims[s.name];
            bool first = true;
            for (const Claim& claim : list) {
                const uint64_t overlap = bits & claim.bits;
                if (!overlap) continue;
                if (first) {
                    os << s.name << " has ";
                    streamBits(os, bits);
                    os << " set by " << entry.name << ".\n"
                       << "However, this conflicts with some/all bits set by other transforms:-\n";
                    involved.emplace(entry.name, entry.transform);
                    first = false;
                }
                os << "    " << *claim.name << " conflicts on ";
                streamBits(os, overlap);
                os << "\n";
                involved.emplace(*claim.name, claim.transform);
            }
            if (!first) conflict = true;
            list.push_back(Claim{bits, entry.transform, &entry.name});
        }
    }
    for (const auto& t : involved) os << t.first << " is:-\n    " << t.second->sourceText() << "\n";
    return conflict;
}

}  // namespace cp
