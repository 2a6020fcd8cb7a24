#include "framework/checkpoint/BitFieldTransform.h"

#include <ostream>
#include <sstream>

namespace cp {

const char* const kTransformUnknownSymbol = "Unrecognized symbol name:-\n";
const char* const kTransformNotLeftHandSide =
    "Symbol cannot appear on the left-hand side of an assignment:-\n";
const char* const kTransformNotRightHandSide =
    "Symbol cannot appear on the right-hand side of an assignment:-\n";
const char* const kTransformMsbNotConstant = "MSB expression has to be a numeric constant:-\n";
const char* const kTransformMsbTooLarge = "MSB is larger than width of symbol ";
const char* const kTransformLsbNotConstant = "LSB expression has to be a numeric constant:-\n";
const char* const kTransformLsbAboveMsb = "LSB is larger than the MSB:-\n";
const char* const kTransformWidthMismatch =
    "Bitwidth on either side of assignment are different:-\n";
const char* const kTransformLeftWidth = "    left side's bit width is ";
const char* const kTransformRightWidth = "    right side's bit width is ";
const char* const kTransformAlreadyAltered =
    "Assignment alters bits that have already been altered:-\n";
const char* const kTransformCouldNotParse = "Could not parse:-\n";
const char* const kTransformCaret = "^---HERE\n";

namespace {

// Only the first failure of an assignment moves its position.
void record(ParseResult& result, uint64_t position) {
    if (result.ok) result = {false, position};
}

void caretLines(std::ostream& os, const std::string& text, uint64_t caret) {
    if (caret > text.size()) caret = text.size();
    os << "    " << text << "\n    " << std::string(caret, ' ') << kTransformCaret;
}

}  // namespace

uint64_t SideRange::mask() const {
    if (msb - lsb == 63) return ~uint64_t(0);
    return ((uint64_t(1) << width()) - 1) << lsb;
}

void SideRange::print(std::ostream& os, unsigned symbolWidth) const {
    if (lsb == 0 && msb + 1 == symbolWidth) return;
    if (msb == lsb) {
        os << "[" << std::to_string(lsb) << "]";
    } else {
        os << "[" << std::to_string(msb) << ":" << std::to_string(lsb) << "]";
    }
}

void BitTransform::declare(const std::string& name, unsigned width, uint64_t initialValue,
                           uint8_t flags) {
    TransformSymbol s;
    s.name = name;
    s.flags = flags;
    // Widths outside 1..64 would make every mask and bound meaningless; keep them in range.
    s.width = static_cast<uint8_t>(width < 1 ? 1 : width > 64 ? 64 : width);
    symbols_.push_back(s);
    values_.push_back(initialValue);
}

void BitTransform::addSourceSymbol(const std::string& name, unsigned width, uint64_t initialValue) {
    declare(name, width, initialValue, kSymbolSource);
}

void BitTransform::addDestinationSymbol(const std::string& name, unsigned width,
                                        uint64_t initialValue) {
    declare(name, width, initialValue, kSymbolDestination);
}

void BitTransform::addSymbol(const std::string& name, unsigned width, uint64_t initialValue) {
    declare(name, width, initialValue, kSymbolSource | kSymbolDestination);
}

uint32_t BitTransform::findSymbol(const std::string& name) const {
    for (std::size_t i = 0; i < symbols_.size(); ++i)
        if (symbols_[i].name == name) return static_cast<uint32_t>(i);
    return static_cast<uint32_t>(symbols_.size());
}

void BitTransform::clear() {
    steps_.clear();
    destinations_.clear();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < symbols_.size(); ++i) {
        if (symbols_[i].isConstant()) continue;
        TransformSymbol s = std::move(symbols_[i]);
        s.flags &= static_cast<uint8_t>(~kSymbolAssigned);
        s.unassignedBits = ~uint64_t(0);
        symbols_[kept] = std::move(s);
        values_[kept] = values_[i];
        ++kept;
    }
    symbols_.resize(kept);
    values_.resize(kept);
    inverseText_.clear();
    sourceText_.clear();
}

void BitTransform::report(TransformCheckContext& context, uint64_t caret) const {
    caretLines(context.errors, context.text, caret);
}

uint32_t BitTransform::lookupSymbol(TransformCheckContext& context, const BitSpecPart& namePart,
                                    uint8_t role, ParseResult& result) {
    const std::string name = namePart.start < context.text.size()
                                 ? context.text.substr(namePart.start, namePart.length)
                                 : std::string();
    uint32_t index = findSymbol(name);
    if (index == symbols_.size()) {
        if (namePart.isNumber) {
            TransformSymbol s;
            s.name = name;
            s.flags = kSymbolSource | kSymbolConstant;
            s.width = 64;
            symbols_.push_back(s);
            values_.push_back(namePart.value);
        } else {
            context.errors << kTransformUnknownSymbol;
            report(context, namePart.start);
            record(result, namePart.start);
            context.unknownName = true;
            return index;
        }
    }
    if (!(symbols_[index].flags & role)) {
        context.errors << (role == kSymbolDestination ? kTransformNotLeftHandSide
                                                      : kTransformNotRightHandSide);
        report(context, namePart.start);
        record(result, namePart.start);
    }
    return index;
}

SideRange BitTransform::resolveSide(TransformCheckContext& context, const BitSpecSide& side,
                                    uint8_t role, ParseResult& result) {
    SideRange r;
    const uint32_t index = lookupSymbol(context, side.name, role, result);
    if (index == symbols_.size()) return r;
    const TransformSymbol& sym = symbols_[index];
    const uint32_t top = sym.width - 1u;
    r.symbolIndex = index;
    r.msb = top;
    r.lsb = 0;
    if (!side.msb.present) return r;

    bool msbValid = false;
    if (!side.msb.isNumber) {
        context.errors << kTransformMsbNotConstant;
        report(context, side.msb.start);
        record(result, side.msb.start);
    } else if (side.msb.value > top) {
        context.errors << kTransformMsbTooLarge << sym.name << "[" << std::to_string(top)
                       << ":0]:-\n";
        report(context, side.msb.start);
        record(result, side.msb.start);
    } else {
        r.msb = static_cast<uint32_t>(side.msb.value);
        msbValid = true;
    }
    if (!side.lsb.present) {
        r.lsb = r.msb;
        return r;
    }
    if (!side.lsb.isNumber) {
        context.errors << kTransformLsbNotConstant;
        report(context, side.lsb.start);
        record(result, side.lsb.start);
        r.lsb = 0;
    } else if (side.lsb.value > r.msb) {
        record(result, side.msb.start);
        if (msbValid) {
            context.errors << kTransformLsbAboveMsb;
            report(context, side.msb.start);
        }
        r.lsb = 0;
    } else {
        r.lsb = static_cast<uint32_t>(side.lsb.value);
    }
    return r;
}

ParseResult BitTransform::checkAssignment(TransformCheckContext& context,
                                          const BitSpecAssignment& assignment) {
    ParseResult result{true, 0};
    const SideRange dst = resolveSide(context, assignment.left, kSymbolDestination, result);
    SideRange src = resolveSide(context, assignment.right, kSymbolSource, result);
    if (!result.ok) return result;

    TransformSymbol& source = symbols_[src.symbolIndex];
    source.flags |= kSymbolUsedAsSource;
    // A bare literal that fits is read at exactly the destination's width.
    const uint32_t dstWidth = dst.width();
    if (source.isConstant() && src.msb == 63 && src.lsb == 0 &&
        (values_[src.symbolIndex] >> (dstWidth % 64)) == 0)
        src.msb = dst.msb - dst.lsb;

    const uint64_t leftStart = assignment.left.name.start;
    if (dst.msb - dst.lsb != src.msb - src.lsb) {
        context.errors << kTransformWidthMismatch << kTransformLeftWidth << std::to_string(dstWidth)
                       << "\n"
                       << kTransformRightWidth << std::to_string(src.width()) << "\n";
        report(context, leftStart);
        record(result, leftStart);
    }
    TransformSymbol& destination = symbols_[dst.symbolIndex];
    const uint64_t mask = dst.mask();
    if (mask & ~destination.unassignedBits) {
        context.errors << kTransformAlreadyAltered;
        report(context, leftStart);
        record(result, leftStart);
    }
    if (result.ok) {
        destination.unassignedBits &= ~mask;
        context.steps.emplace(dst.symbolIndex, StepRecord{dst.symbolIndex, dst.msb, dst.lsb,
                                                          src.symbolIndex, src.msb, src.lsb});
    }
    return result;
}

ParseResult BitTransform::checkAssignments(TransformCheckContext& context,
                                           const std::vector<BitSpecAssignment>& list) {
    ParseResult overall{true, 0};
    for (const BitSpecAssignment& a : list) {
        const ParseResult r = checkAssignment(context, a);
        if (!r.ok) record(overall, r.position);
    }
    return overall;
}

ParseResult BitTransform::compile(std::ostream& errors, const std::string& text, uint64_t start,
                                  uint64_t end) {
    clear();
    sourceText_ = text;
    std::vector<BitSpecAssignment> list;
    const ParseResult parsed = parseBitSpecList(errors, text, list, start, end);
    if (!parsed.ok) return parsed;

    TransformCheckContext context(errors, text);
    const ParseResult checked = checkAssignments(context, list);
    if (!checked.ok) {
        if (context.unknownName) printSymbols(errors, false);
        clear();
        return {false, checked.position == text.size() ? end : checked.position};
    }

    steps_.reserve(context.steps.size());
    std::string inverse;
    for (auto it = context.steps.begin(); it != context.steps.end();) {
        const uint32_t d = it->first;
        TransformSymbol& dsym = symbols_[d];
        dsym.flags |= kSymbolAssigned;
        TransformDestination dest;
        dest.symbolIndex = d;
        dest.keepMask = dsym.unassignedBits;
        dest.firstStep = static_cast<uint32_t>(steps_.size());
        for (; it != context.steps.end() && it->first == d; ++it) {
            const StepRecord& rec = it->second;
            const SideRange srcRange{rec.sourceIndex, rec.sourceMsb, rec.sourceLsb};
            const SideRange dstRange{rec.destinationIndex, rec.destinationMsb, rec.destinationLsb};
            TransformStep step;
            step.source = rec.sourceIndex;
            step.mask = srcRange.mask();
            step.shift =
                static_cast<int32_t>(rec.destinationLsb) - static_cast<int32_t>(rec.sourceLsb);
            steps_.push_back(step);
            const TransformSymbol& ssym = symbols_[rec.sourceIndex];
            if (ssym.isConstant()) continue;
            std::ostringstream entry;
            entry << (inverse.empty() ? "" : ", ") << ssym.name;
            srcRange.print(entry, ssym.width);
            entry << "=" << dsym.name;
            dstRange.print(entry, dsym.width);
            inverse += entry.str();
        }
        dest.endStep = static_cast<uint32_t>(steps_.size());
        destinations_.push_back(dest);
    }
    inverseText_ = inverse;
    return {true, parsed.position};
}

bool BitTransform::parse(std::ostream& errors, const std::string& text, uint64_t start,
                         uint64_t end) {
    const ParseResult r = compile(errors, text, start, end);
    if (!r.ok) return false;
    if (r.position == end) return true;
    errors << kTransformCouldNotParse;
    caretLines(errors, text, r.position);
    return false;
}

void BitTransform::apply() {
    for (TransformDestination& d : destinations_) {
        uint64_t v = values_[d.symbolIndex] & d.keepMask;
        for (uint32_t s = d.firstStep; s != d.endStep; ++s) v = applyStep(steps_[s], v);
        d.staged = v;
    }
    for (const TransformDestination& d : destinations_) values_[d.symbolIndex] = d.staged;
}

uint64_t BitTransform::bitTransformSymbolMask(uint32_t index) const {
    if (index >= symbols_.size()) return 0;
    const TransformSymbol& s = symbols_[index];
    const uint64_t widthMask = s.width >= 64 ? ~uint64_t(0) : (uint64_t(1) << s.width) - 1;
    return ~s.unassignedBits & widthMask;
}

uint64_t BitTransform::sourceMask(uint32_t index) const {
    if (index >= symbols_.size()) return 0;
    uint64_t m = 0;
    for (const TransformStep& s : steps_)
        if (s.source == index) m |= s.mask;
    return m;
}

bool BitTransform::isAssignedDestination(uint32_t index) const {
    return index < symbols_.size() && symbols_[index].isAssigned();
}

bool BitTransform::isUsedSource(uint32_t index) const {
    return index < symbols_.size() && symbols_[index].isUsedSource();
}

void BitTransform::printSymbols(std::ostream& os, bool withValues) const {
    const auto line = [&](const char* label, auto belongs) {
        bool first = true;
        for (std::size_t i = 0; i < symbols_.size(); ++i) {
            const TransformSymbol& s = symbols_[i];
            if (!belongs(s)) continue;
            os << (first ? label : ", ") << s.name << "[" << std::to_string(s.width - 1) << ":0]";
            first = false;
            if (!withValues) continue;
            const std::ios_base::fmtflags flags = os.flags();
            const std::streamsize width = os.width();
            const char fill = os.fill();
            os << "=0x";
            os.flags((flags & std::ios_base::uppercase) | std::ios_base::hex |
                     std::ios_base::right);
            os.fill('0');
            os.width((s.width + 3) / 4);
            os << values_[i];
            os.flags(flags);
            os.width(width);
            os.fill(fill);
        }
        if (!first) os << "\n";
    };
    line("Destination and source symbols : ",
         [](const TransformSymbol& s) { return s.isDestinationAndSource(); });
    line("Destination only symbols       : ",
         [](const TransformSymbol& s) { return s.isDestinationOnly(); });
    line("Source symbols                 : ", [](const TransformSymbol& s) {
        return !s.name.empty() && !s.hasDestinationRole() && !s.isConstant();
    });
}

}  // namespace cp
