// A small compiled program that copies bit fields between named 64-bit values.
//
// The owner declares its symbols (name, width, role), compiles a text of assignments such as
//   ExtendedID[62:55]=MPAM_PMG, ExtendedID[54:39]=MPAM_PARTID, ExtendedID[38]=MPAM_NS
// then writes source values, calls apply() and reads the destination values. Compiling lays the
// assignments out as one destination per destination symbol with a contiguous run of
// precomputed mask-and-shift steps; apply() is a tight loop without allocation or lookup.
//
// Steps and destinations refer to values and steps by index, never by address, so a transform
// may be copied, moved, or have symbols added after compiling without leaving dangling pointers.
// A transform is used by one thread at a time; nothing is locked.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "framework/checkpoint/BitFieldSpec.h"

namespace cp {

// Semantic diagnostics; each message ends in ":-\n" and is followed by the text and a caret line
// ending in kTransformCaret.
extern const char* const kTransformUnknownSymbol;     // "Unrecognized symbol name:-\n"
extern const char* const kTransformNotLeftHandSide;   // "Symbol cannot appear on the left-..."
extern const char* const kTransformNotRightHandSide;  // "Symbol cannot appear on the right-..."
extern const char* const kTransformMsbNotConstant;    // "MSB expression has to be a ..."
extern const char* const kTransformMsbTooLarge;       // "MSB is larger than width of symbol "
extern const char* const kTransformLsbNotConstant;    // "LSB expression has to be a ..."
extern const char* const kTransformLsbAboveMsb;       // "LSB is larger than the MSB:-\n"
extern const char* const kTransformWidthMismatch;     // "Bitwidth on either side of ..."
extern const char* const kTransformLeftWidth;         // "    left side's bit width is "
extern const char* const kTransformRightWidth;        // "    right side's bit width is "
extern const char* const kTransformAlreadyAltered;    // "Assignment alters bits that ..."
extern const char* const kTransformCouldNotParse;     // "Could not parse:-\n"
extern const char* const kTransformCaret;             // "^---HERE\n"

// Symbol flags.
constexpr uint8_t kSymbolSource = 0x01;       // may appear on the right-hand side
constexpr uint8_t kSymbolDestination = 0x02;  // may appear on the left-hand side
constexpr uint8_t kSymbolConstant = 0x04;     // a number literal added while checking (with 0x01)
constexpr uint8_t kSymbolUsedAsSource = 0x40;
constexpr uint8_t kSymbolAssigned = 0x80;  // written by the last successful compile

struct TransformSymbol {
    uint64_t unassignedBits = ~uint64_t(0);
    std::string name;
    uint8_t flags = 0;
    uint8_t width = 64;  // 1 to 64

    bool isDestinationAndSource() const { return (flags & 3) == 3; }
    bool isDestinationOnly() const { return (flags & 3) == 2; }
    bool isConstant() const { return (flags & 5) == 5; }
    bool isAssigned() const { return (flags & kSymbolAssigned) != 0; }
    bool hasDestinationRole() const { return (flags & kSymbolDestination) != 0; }
    bool isUsedSource() const { return (flags & kSymbolUsedAsSource) != 0; }
};

// A resolved side: symbol and bit range.
struct SideRange {
    uint32_t symbolIndex = ~0u;
    uint32_t msb = ~0u;
    uint32_t lsb = ~0u;

    uint32_t width() const { return msb - lsb + 1; }
    uint64_t mask() const;
    // Nothing for the whole symbol, "[lsb]" for one bit, else "[msb:lsb]".
    void print(std::ostream& os, unsigned symbolWidth) const;
};

struct StepRecord {
    uint32_t destinationIndex, destinationMsb, destinationLsb;
    uint32_t sourceIndex, sourceMsb, sourceLsb;
};

struct TransformCheckContext {
    TransformCheckContext(std::ostream& errors, const std::string& text)
        : errors(errors), text(text) {}
    std::ostream& errors;
    const std::string& text;
    std::multimap<uint32_t, StepRecord> steps;  // by destination; equal keys keep insertion order
    bool unknownName = false;
};

struct TransformStep {
    uint32_t source = 0;  // index into values
    uint64_t mask = 0;    // of the source range
    int32_t shift = 0;    // destination lsb - source lsb: positive moves bits up
};

struct TransformDestination {
    uint32_t symbolIndex = 0;  // also the index of its value
    uint64_t keepMask = 0;     // bits no assignment writes
    uint32_t firstStep = 0;    // [firstStep, endStep) into steps, in text order
    uint32_t endStep = 0;
    uint64_t staged = 0;  // computed by the first pass of apply()
};

class BitTransform {
  public:
    // Declaration. Names are not checked for uniqueness (lookups find the first).
    void addSourceSymbol(const std::string& name, unsigned width, uint64_t initialValue = 0);
    void addDestinationSymbol(const std::string& name, unsigned width, uint64_t initialValue = 0);
    void addSymbol(const std::string& name, unsigned width, uint64_t initialValue = 0);

    // Compiling. parse() is what owners call: compile and require the whole range to be consumed.
    ParseResult compile(std::ostream& errors, const std::string& text, uint64_t start = 0,
                        uint64_t end = kTextEnd);
    bool parse(std::ostream& errors, const std::string& text, uint64_t start = 0,
               uint64_t end = kTextEnd);
    void clear();

    // Running.
    void apply();
    uint64_t applyStep(const TransformStep& step, uint64_t accumulator) const {
        const uint64_t bits = values_[step.source] & step.mask;
        return accumulator | (step.shift <= 0 ? bits >> -step.shift : bits << step.shift);
    }

    // Values, by symbol index.
    uint64_t value(uint32_t index) const { return values_[index]; }
    void setValue(uint32_t index, uint64_t v) { values_[index] = v; }
    const std::vector<uint64_t>& values() const { return values_; }
    // Index of the first symbol with this name, or the symbol count.
    uint32_t findSymbol(const std::string& name) const;

    // Results of the last compile.
    std::string inverseText() const { return inverseText_; }
    const std::string& sourceText() const { return sourceText_; }
    uint64_t bitTransformSymbolMask(uint32_t index) const;
    uint64_t sourceMask(uint32_t index) const;
    bool isAssignedDestination(uint32_t index) const;
    bool isUsedSource(uint32_t index) const;
    const std::vector<TransformSymbol>& symbols() const { return symbols_; }
    const std::vector<TransformStep>& steps() const { return steps_; }
    const std::vector<TransformDestination>& destinations() const { return destinations_; }

    // Semantic checks of parsed assignments.
    uint32_t lookupSymbol(TransformCheckContext& context, const BitSpecPart& namePart, uint8_t role,
                          ParseResult& result);
    SideRange resolveSide(TransformCheckContext& context, const BitSpecSide& side, uint8_t role,
                          ParseResult& result);
    ParseResult checkAssignment(TransformCheckContext& context,
                                const BitSpecAssignment& assignment);
    ParseResult checkAssignments(TransformCheckContext& context,
                                 const std::vector<BitSpecAssignment>& list);
    void printSymbols(std::ostream& os, bool withValues) const;

    // Listing and edits.
    void emitCode(std::ostream& os) const;
    // errors may be null. Both return the transform for chaining.
    BitTransform& removeSymbol(const std::string& name, std::ostream* errors);
    BitTransform& renameSymbol(const std::string& oldName, const std::string& newName,
                               std::ostream* errors);

  private:
    void declare(const std::string& name, unsigned width, uint64_t initialValue, uint8_t flags);
    void report(TransformCheckContext& context, uint64_t caret) const;

    std::vector<uint64_t> values_;  // same length and order as symbols_
    std::vector<TransformSymbol> symbols_;
    std::vector<TransformStep> steps_;
    std::vector<TransformDestination> destinations_;
    std::string inverseText_;
    std::string sourceText_;
};

struct BitTransformEntry {
    const BitTransform* transform = nullptr;
    std::string name;  // display name
};

// Reports destination bits that several transforms of the list would all write. Returns true when
// at least one conflict was found.
bool checkTransformsDisjoint(std::ostream& os, const std::vector<BitTransformEntry>& entries);

}  // namespace cp
