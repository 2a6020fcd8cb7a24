/*
 * Turns CPI description text into calls on Description, one statement a line. ReadFile and
 * ReadLines hand each line to ParseLine, which tries the statement parsers in turn; these cut out
 * the name with GetName, count and fetch attributes by string position, and add a record. The
 * first line that fails ends the reading with -1, and what was added before it stays in
 * Description. After the last line, FinishDescription expands the mix-ins and runs the final
 * checks. An Include reads its file with a nested parser, linked back through including_, and
 * merges the result into the outer Description.
 */
#include "analysis/cpi/CPIPerClassParser.h"

#include <locale.h>
#include <stdlib.h>

#include <cctype>
#include <fstream>
#include <ostream>

#include "analysis/cpi/Utils.h"

namespace CPIPerClass {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Class, group and mix-in names and mix-in suffixes.
bool IsValidName(const std::string& name) {
    // An empty string passes. The statement parsers count on that: they test the name before they
    // test GetName's result, so a missing name still gets its own message instead of "Invalid".
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// A plain token runs from its first character (whatever it is) to the next blank, '=' or the
// end of the text.
size_t PlainTokenEnd(const std::string& text, size_t start) {
    // Starting one past `start` means the result is greater than `start`, so CountAttributes moves
    // forward with each token and may look at text[end - 1]. A comma does not end a token: "a,b"
    // is one token, while "Mask=0x1" read from 0 ends at 4.
    size_t i = start + 1;
    while (i < text.size() && !IsBlank(text[i]) && text[i] != '=') ++i;
    return i;
}

// The value token after the '=' at `equals`: [begin, end), quotes kept. False when there is
// none.
bool ValueToken(const std::string& text, size_t equals, size_t& begin, size_t& end) {
    size_t i = equals + 1;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i >= text.size()) return false;
    begin = i;
    if (text[i] == '"') {
        const size_t close = text.find('"', i + 1);
        // An opening quote without a partner counts as no value at all, so the getters report the
        // attribute as absent.
        if (close == std::string::npos) return false;
        end = close + 1;
    } else {
        end = PlainTokenEnd(text, i);
    }
    return true;
}

// Decimal, hexadecimal after "0x"/"0X", octal after a leading 0; digits up to the first that is
// not one of the base; saturates at 0xFFFFFFFF whatever the sign, else '-' negates in 32 bits.
uint32_t ConvertUnsigned(const std::string& token) {
    // Examples: "0x1F" gives 31, "010" gives 8, "-1" gives 0xFFFFFFFF and "12z" gives 12. Text
    // without a usable digit gives 0, which is why GetUnsignedAttribute checks a zero result
    // against IsZeroText.
    size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    unsigned base = 10;
    // Needs a character after the 0, so a lone "0" goes to the octal branch below and still reads
    // as 0.
    if (i + 1 < token.size() && token[i] == '0' && (token[i + 1] == 'x' || token[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (i < token.size() && token[i] == '0') {
        // The leading 0 is not skipped; it is read as an ordinary octal digit and adds nothing.
        base = 8;
    }
    uint64_t magnitude = 0;
    bool saturated = false;
    for (; i < token.size(); ++i) {
        const char c = token[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
        // Ends the number at a digit too large for the base: "08" stops at the 8 and yields 0, and
        // "0x" is needed before a to f count.
        if (digit >= base) break;
        magnitude = magnitude * base + digit;
        if (magnitude > 0xFFFFFFFFull) {
            saturated = true;
            // The clamped value is still above the limit, so a further digit brings it back here.
            // Times 16 plus 15 it stays far below the 64-bit range, however long the token is.
            magnitude = 0xFFFFFFFFull + 1;  // keeps the product in range
        }
    }
    if (saturated) return 0xFFFFFFFFu;
    const uint32_t value = static_cast<uint32_t>(magnitude);
    return negative ? static_cast<uint32_t>(0u - value) : value;
}

// A token that reads as zero and was meant as zero: after one optional sign every character is
// '0', except that the second may be a lower-case 'x'.
bool IsZeroText(const std::string& token) {
    // Tells a real zero from text that merely converted to zero. "0", "-00" and "0x0" pass; "abc"
    // and "08" do not, and neither does "0X0", because the upper-case X is compared with '0'.
    size_t i = 0;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    for (size_t k = 0; i + k < token.size(); ++k) {
        const char c = token[i + k];
        if (k == 1 && c == 'x') continue;
        if (c != '0') return false;
    }
    return true;
}

double ConvertNumber(const std::string& token) {
    // Independent of the process locale: the decimal point is always '.'.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    // strtod would skip leading white space by itself; here such a token gives 0.0 instead. Zero
    // also stands for text that is not a number, such as a token starting with a quote, so callers
    // have to judge the range.
    if (token.empty() || std::isspace(static_cast<unsigned char>(token[0]))) return 0.0;
    char* end = nullptr;
    const double value = strtod_l(token.c_str(), &end, cLocale);
    return end == token.c_str() ? 0.0 : value;
}

// One line of a file, without its line feed; a carriage return before the line feed is
// dropped, as a text-mode read did. False at the end of the file. A line longer than `limit`
// is cut there and flagged.
bool ReadTextLine(std::streambuf& in, std::string& line, size_t limit, bool& tooLong) {
    line.clear();
    tooLong = false;
    using traits = std::streambuf::traits_type;
    for (;;) {
        const traits::int_type c = in.sbumpc();
        // A last line without a line feed is still delivered, since it is not empty; the next call
        // clears the line, meets the end again and returns false. A carriage return at the end of
        // such a line stays in and is dropped by ParseLine.
        if (traits::eq_int_type(c, traits::eof())) return !line.empty();
        const char ch = traits::to_char_type(c);
        if (ch == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        // Tested before the character is added, so a line of exactly `limit` characters passes.
        // The carriage return of a CR LF ending counts towards the limit. When flagged, the stream
        // stands in the middle of the line, so the caller must look at tooLong before using the
        // text or reading on.
        if (line.size() >= limit) {
            tooLong = true;
            return true;
        }
        line.push_back(ch);
    }
}

// Given a null buffer, realpath allocates the result, hence the free. An empty result means the
// path could not be resolved, and the cycle check in ParseInclude then compares nothing.
std::string RealPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::string();
    std::string text(resolved);
    ::free(resolved);
    return text;
}

}  // namespace

// ---- Messages ----

void CPIPerClassParser::ReportError(int number, const std::string& message) const {
    Utils::Err() << "ERROR [" << FileName << ", Line:" << number << "] " << message << std::endl;
}

void CPIPerClassParser::ReportLineError(int number, const std::string& line,
                                        const std::string& message) const {
    Utils::Err() << "ERROR [" << FileName << ", Line:" << number << "] \"" << line << "\" "
                 << message << std::endl;
}

// For messages raised where no line number is at hand, as in GetStringListAttribute.
void CPIPerClassParser::ReportFileError(const std::string& message) const {
    Utils::Err() << "ERROR [" << FileName << "] " << message << std::endl;
}

// ---- Files and lines ----

int CPIPerClassParser::ReadFile(const std::string& path, const CpiDescription* other) {
    // Set before anything can fail, because the messages and the lookup of relative includes both
    // use FileName.
    FileName = path;
    std::ifstream in;
    // Opened in binary mode so that line endings reach ReadTextLine unchanged on every platform.
    if (Utils::FileIsReadable(path)) in.open(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        ReportFileError("File could not be opened");
        return -1;
    }
    // Must be in place before the first line is parsed: an Include further down walks the chain of
    // parsers and compares against this path.
    realPath_ = RealPath(path);
    std::string line;
    bool tooLong = false;
    int number = 0;
    while (ReadTextLine(*in.rdbuf(), line, kMaxLineLength, tooLong)) {
        ++number;
        if (tooLong) {
            ReportError(number,
                        "Line longer than " + std::to_string(kMaxLineLength) + " characters");
            return -1;
        }
        if (!ParseLine(line, number)) {
            // Usually the second message for the line: the statement parser has told what is
            // wrong, and this one adds the text. For a line with an unknown keyword it is the one
            // message.
            ReportLineError(number, line, "Line Contains Errors");
            return -1;
        }
    }
    return FinishDescription(other);
}

// Sets neither FileName nor realPath_, so the caller gives FileName beforehand if messages and
// includes beside the file are to work. The length limit of ReadFile does not apply here.
int CPIPerClassParser::ReadLines(std::vector<std::string> lines, const CpiDescription* other) {
    int number = 0;
    for (const std::string& line : lines) {
        ++number;
        if (!ParseLine(line, number)) {
            ReportLineError(number, line, "Line Contains Errors");
            return -1;
        }
    }
    return FinishDescription(other);
}

// The mix-ins come first so that the final checks see the expanded records too. For an included
// file both steps run on its own description, before ParseInclude merges it into the outer one.
int CPIPerClassParser::FinishDescription(const CpiDescription* other) {
    if (!ApplyMixIns(other)) return -1;
    if (!Description.FinalChecks()) {
        Utils::Err() << "Failed to sort or deal with ambiguity" << std::endl;
        return -1;
    }
    return 0;
}

// Works on a copy, so the caller's line stays as it was for the error message.
bool CPIPerClassParser::ParseLine(std::string line, int number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size() || line[i] == '#') return true;
    // A parser returns false both for a foreign keyword, silently, and for a faulty statement of
    // its own. The chain then goes on, but no later parser takes the line, because no keyword here
    // is the start of another. A new keyword must keep to that, or a line could be read by the
    // wrong parser.
    return ParseDefineCpi(line, number) || ParseDefineClass(line, number) ||
           ParseDefineGroup(line, number) || ParseMapCpu(line, number) ||
           ParseDefineCpuType(line, number) || ParseDefaults(line, number) ||
           ParseInclude(line, number) || ParseDefineMixIn(line, number);
}

// ---- Tokens ----

size_t CPIPerClassParser::FindKeyword(const std::string& line, const std::string& keyword) {
    // One search is enough: if something other than blanks stands before the first occurrence, it
    // stands before the later ones as well.
    const size_t at = line.find(keyword);
    if (at == npos) return npos;
    for (size_t i = 0; i < at; ++i)
        if (!IsBlank(line[i])) return npos;
    return at + keyword.size();
}

// In "DefineCpi ADD ISet=A Cpi=1" the search starts at 9, the name is "ADD" and the result is 13,
// the blank before the attributes.
size_t CPIPerClassParser::GetName(const std::string& line, size_t position, std::string& name) {
    size_t i = position;
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) return npos;
    size_t end = i;
    while (end < line.size() && !IsBlank(line[end])) ++end;
    // A name that runs to the end of the line is refused, since no attribute can follow it; `name`
    // is left untouched.
    if (end >= line.size()) return npos;
    name = line.substr(i, end - i);
    return end;
}

// Walks name, '=', value over the whole text. Statement parsers compare the count with the
// attributes they know, which is how unknown or repeated ones are noticed; the getters just pass
// over them. "ISet=A Classes=x, y CpuType=T" counts 3. Text that stops after a name or after '='
// is not an error here: "ISet=" counts 1, and the getter then finds no value.
int CPIPerClassParser::CountAttributes(const std::string& text, int number) {
    enum { ExpectName, ExpectEquals, ExpectValue } state = ExpectName;
    int count = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (IsBlank(c)) {
            ++i;
            continue;
        }
        switch (state) {
            case ExpectName:
                if (c == '=') {
                    ReportError(number, "Syntax Error: '=' missing Left Hand Side");
                    return -1;
                }
                if (c == '"') {
                    const size_t close = text.find('"', i + 1);
                    if (close == npos) {
                        ReportError(number, "Contains un-matched '\"'");
                        return -1;
                    }
                    i = close + 1;
                } else {
                    i = PlainTokenEnd(text, i);
                }
                ++count;
                state = ExpectEquals;
                break;
            case ExpectEquals:
                if (c != '=') {
                    ReportError(number, "Syntax Error: Unexpected token");
                    return -1;
                }
                ++i;
                state = ExpectValue;
                break;
            case ExpectValue: {
                size_t end;
                if (c == '"') {
                    const size_t close = text.find('"', i + 1);
                    if (close == npos) {
                        ReportError(number, "Contians un-matched '\"'");
                        return -1;
                    }
                    end = close + 1;
                } else {
                    end = PlainTokenEnd(text, i);
                }
                i = end;
                // Decides whether the value goes on as a list. After "x," the comma is inside the
                // token, and after "x ,y" it is the next character that is not a blank; in both
                // cases another value is expected, not a name.
                if (text[end - 1] != ',') {
                    size_t next = end;
                    while (next < text.size() && IsBlank(text[next])) ++next;
                    if (next >= text.size() || text[next] != ',') state = ExpectName;
                }
                break;
            }
        }
    }
    return count;
}

// Accepts a name only as a whole word directly before its '=', blanks allowed between. Looking for
// "Mask" in "ProhibitedMask=1 Mask=2" first hits position 10, where the 'd' before it rules it
// out, then 17, and returns 21.
size_t CPIPerClassParser::FindAttribute(const std::string& text, const std::string& name,
                                        size_t start) {
    if (name.empty()) return npos;
    for (size_t at = text.find(name, start); at != npos; at = text.find(name, at + 1)) {
        const size_t equals = text.find('=', at);
        // With no '=' left after this occurrence, later occurrences cannot have one either.
        if (equals == npos) return npos;
        if (at != 0 && !IsBlank(text[at - 1])) continue;
        bool blanksOnly = true;
        for (size_t i = at + name.size(); i < equals && blanksOnly; ++i)
            blanksOnly = IsBlank(text[i]);
        if (blanksOnly) return equals;
    }
    return npos;
}

// Takes the first occurrence and leaves `value` alone when it returns false. Quotes stay in the
// value, so a quoted and a plain spelling give different strings.
bool CPIPerClassParser::GetStringAttribute(const std::string& text, const std::string& name,
                                           std::string& value) {
    const size_t equals = FindAttribute(text, name, 0);
    size_t begin, end;
    if (equals == npos || !ValueToken(text, equals, begin, end)) return false;
    value = text.substr(begin, end - begin);
    return true;
}

bool CPIPerClassParser::GetUnsignedAttribute(const std::string& text, const std::string& name,
                                             size_t start, uint32_t& value, size_t& end) {
    const size_t equals = FindAttribute(text, name, start);
    size_t begin, tokenEnd;
    if (equals == npos || !ValueToken(text, equals, begin, tokenEnd)) return false;
    const std::string token = text.substr(begin, tokenEnd - begin);
    const uint32_t converted = ConvertUnsigned(token);
    // Zero is accepted only if it was written as zero; a word such as "abc" makes the attribute
    // count as missing instead of quietly becoming 0.
    if (converted == 0 && !IsZeroText(token)) return false;
    value = converted;
    // Lets the caller resume the search behind this value, as GetProhibitedPairs does for repeated
    // attributes.
    end = tokenEnd;
    return true;
}

bool CPIPerClassParser::GetNumberAttribute(const std::string& text, const std::string& name,
                                           double& value) {
    const size_t equals = FindAttribute(text, name, 0);
    size_t begin, end;
    if (equals == npos || !ValueToken(text, equals, begin, end)) return false;
    // True tells only that a value was there. Text that is not a number arrives as 0.0, so the
    // caller checks the range.
    value = ConvertNumber(text.substr(begin, end - begin));
    return true;
}

bool CPIPerClassParser::GetStringListAttribute(const std::string& text, const std::string& name,
                                               std::vector<std::string>& list) {
    if (!list.empty()) ReportFileError("Internal Error: CPIPerClassParser::GetStringListAttribute");
    const size_t equals = FindAttribute(text, name, 0);
    if (equals == npos) return false;
    size_t i = equals + 1;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i >= text.size()) return false;
    // Between waits for an item, Plain and Quoted are inside one, After has a finished item and
    // looks for a comma. For "a, b Mix=c" the comma ends "a", the blank ends "b", and the M seen
    // in After ends the list.
    enum { Between, Plain, Quoted, After } state = Between;
    size_t start = i;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        switch (state) {
            case Between:
                if (IsBlank(c)) break;
                start = i;
                state = c == '"' ? Quoted : Plain;
                break;
            case Plain:
                if (IsBlank(c) || c == ',') {
                    list.push_back(text.substr(start, i - start));
                    state = c == ',' ? Between : After;
                }
                break;
            case Quoted:
                if (c == '"') {
                    list.push_back(text.substr(start, i + 1 - start));
                    state = After;
                }
                break;
            case After:
                if (c == ',') {
                    state = Between;
                } else if (!IsBlank(c)) {
                    // A new word without a comma before it is the name of the next attribute.
                    return true;
                }
                break;
        }
    }
    if (state == After) return true;
    if (state == Plain) {
        list.push_back(text.substr(start));
        return true;
    }
    // Reached in Between, after a trailing comma, or in Quoted, when the closing quote is missing.
    // The items gathered so far are thrown away, so false goes with an empty list.
    ReportFileError("Ill Formed Comma-separated list");
    list.clear();
    return false;
}

bool CPIPerClassParser::GetProhibitedPairs(const std::string& text, const std::string& line,
                                           int number, std::vector<MaskValue>& pairs,
                                           int& recognised) {
    // Masks and values are searched from separate positions, so the first mask goes with the first
    // value, the second with the second, wherever they stand in the text. Two pairs add 4 to
    // `recognised`; the third round finds neither name and ends with true.
    size_t maskAt = 0, valueAt = 0;
    for (;;) {
        MaskValue pair;
        size_t end = 0;
        const bool mask = GetUnsignedAttribute(text, "ProhibitedMask", maskAt, pair.Mask, end);
        if (mask) {
            maskAt = end;
            ++recognised;
        }
        const bool value = GetUnsignedAttribute(text, "ProhibitedValue", valueAt, pair.Value, end);
        if (value) {
            valueAt = end;
            ++recognised;
        }
        // An attribute whose number cannot be read counts as absent, so it ends up here when its
        // partner is readable. If both are unreadable, ParseDefineClass notices by its count.
        if (mask != value) {
            ReportLineError(number, line,
                            "ProhibitedMask and ProhibitedValue attributes must be present as "
                            "matched pairs if either are present.");
            return false;
        }
        if (!mask) return true;
        pairs.push_back(pair);
    }
}

bool CPIPerClassParser::GetCpiAttributes(const std::string& text, const std::string& line,
                                         int number, std::string& iset, double& cpi,
                                         std::string& cpuType) {
    const int count = CountAttributes(text, number);
    // Also catches the -1 that CountAttributes returns after a syntax error.
    if (count != 2 && count != 3) {
        ReportLineError(number, line,
                        "Should have attributes ISet and Cpi with optional attribute CpuType.");
        return false;
    }
    if (!GetStringAttribute(text, "ISet", iset)) {
        ReportError(number, "Missing ISet attribute");
        return false;
    }
    if (!GetNumberAttribute(text, "Cpi", cpi)) {
        ReportError(number, "Missing Cpi attribute");
        return false;
    }
    // Written as a negation so that NaN, which strtod accepts as text, is refused along with zero
    // and negative numbers.
    if (!(cpi > 0.0)) {
        ReportLineError(number, line, "Cpi needs to be a positive non-zero number");
        return false;
    }
    if (GetStringAttribute(text, "CpuType", cpuType)) return true;
    // ISet and Cpi were found above, so with a count of 3 the remaining attribute is something
    // other than a readable CpuType. With a count of 2 there is no third one, and CpuType was
    // simply left out.
    if (count == 3) {
        ReportLineError(number, line, "Unknown attribute present. Accepts ISet, Cpi and CpuType");
        return false;
    }
    cpuType = "*";
    return true;
}

bool CPIPerClassParser::GetIncludeAttributes(const std::string& text, const std::string& line,
                                             int number, std::string& filePath) {
    if (CountAttributes(text, number) != 1) {
        ReportLineError(number, line, "Should have a single attribute FilePath");
        return false;
    }
    if (!GetStringAttribute(text, "FilePath", filePath)) {
        ReportError(number, "Missing FilePath attribute");
        return false;
    }
    return true;
}

// ---- Statements ----

bool CPIPerClassParser::ParseDefineCpi(const std::string& line, int number) {
    const size_t after = FindKeyword(line, "DefineCpi");
    if (after == npos) return false;
    std::string name;
    const size_t at = GetName(line, after, name);
    if (at == npos) {
        ReportError(number, "Missing Instruction Class Name property");
        return false;
    }
    std::string iset, cpuType;
    double cpi = 0.0;
    if (!GetCpiAttributes(line.substr(at), line, number, iset, cpi, cpuType)) return false;
    return Description.AddCpi(name, iset, cpuType, cpi);
}

bool CPIPerClassParser::ParseDefineClass(const std::string& line, int number) {
    const size_t after = FindKeyword(line, "DefineClass");
    if (after == npos) return false;
    std::string name;
    const size_t at = GetName(line, after, name);
    // Also catches a forgotten name: in "DefineClass Mask=1 Value=1" GetName takes "Mask=1" for
    // the name, and '=' is not allowed in one.
    if (!IsValidName(name)) {
        ReportError(number,
                    "Invalid Instruction class name. Alphanumerical values only with '_ 'and "
                    "'-' characters.");
        return false;
    }
    if (at == npos) {
        ReportError(number, "Missing Instruction Class Name property");
        return false;
    }
    const std::string text = line.substr(at);
    // A count of -1 is not tested here; it can never equal `recognised`, which is at least 3, so
    // the comparison below refuses the line.
    const int count = CountAttributes(text, number);
    uint32_t mask = 0, value = 0;
    size_t end = 0;
    if (!GetUnsignedAttribute(text, "Mask", 0, mask, end)) {
        ReportError(number, "Missing Mask attribute");
        return false;
    }
    if (!GetUnsignedAttribute(text, "Value", 0, value, end)) {
        ReportError(number, "Missing Value attribute");
        return false;
    }
    std::string iset, cpuType;
    if (!GetStringAttribute(text, "ISet", iset)) {
        ReportError(number, "Missing ISet attribute");
        return false;
    }
    // Mask, Value and ISet are certain by now. CpuType adds one and each prohibited pair two, so a
    // class with CpuType and one pair must count 6.
    int recognised = 3;
    if (GetStringAttribute(text, "CpuType", cpuType))
        ++recognised;
    else
        cpuType = "*";
    std::vector<MaskValue> pairs;
    if (!GetProhibitedPairs(text, line, number, pairs, recognised)) return false;
    if (count != recognised) {
        ReportLineError(number, line,
                        "Unknown attribute present. Accepts Mask, Value, ISet and optionally "
                        "CpuType, ProhibitedMask and ProhibitedValue");
        return false;
    }
    const int size = Utils::GetInstructionSize(mask, value, pairs, iset);
    return Description.AddClass(name, mask, value, pairs, iset, cpuType, true,
                                static_cast<uint32_t>(size));
}

bool CPIPerClassParser::ParseDefineGroup(const std::string& line, int number) {
    const size_t after = FindKeyword(line, "DefineGroup");
    if (after == npos) return false;
    std::string name;
    const size_t at = GetName(line, after, name);
    if (!IsValidName(name)) {
        ReportError(number,
                    "Invalid Instruction group name. Alphanumerical values only with '_ 'and "
                    "'-' characters.");
        return false;
    }
    if (at == npos) {
        ReportError(number, "Missing Instruction Class Group property");
        return false;
    }
    const std::string text = line.substr(at);
    const int count = CountAttributes(text, number);
    if (count < 2 || count > 4) {
        ReportLineError(number, line,
                        "Should have attributes ISet and Classes with optional attributes "
                        "CpuType and Mix");
        return false;
    }
    std::string iset, cpuType;
    if (!GetStringAttribute(text, "ISet", iset)) {
        ReportError(number, "Missing ISet attribute");
        return false;
    }
    std::vector<std::string> classes, mix;
    if (!GetStringListAttribute(text, "Classes", classes)) {
        ReportError(number, "Missing Classes attribute");
        return false;
    }
    int recognised = 2;
    if (GetStringAttribute(text, "CpuType", cpuType))
        ++recognised;
    else
        cpuType = "*";
    // A malformed Mix returns false like an absent one, but CountAttributes has counted it, so the
    // comparison below rejects the statement.
    if (GetStringListAttribute(text, "Mix", mix)) ++recognised;
    if (count != recognised) {
        ReportLineError(number, line,
                        "Unknown attribute present. Accepts ISet and Classes and optionally "
                        "CpuType and Mix.");
        return false;
    }
    return Description.AddGroup(name, classes, iset, cpuType, mix);
}

// Unlike class and group names, the CPU name is not put through IsValidName, so characters such as
// '.' or ':' are accepted. The same goes for ParseDefineCpuType.
bool CPIPerClassParser::ParseMapCpu(const std::string& line, int number) {
    const size_t after = FindKeyword(line, "MapCpu");
    if (after == npos) return false;
    std::string name;
    const size_t at = GetName(line, after, name);
    if (at == npos) {
        ReportError(number, "Missing CPU Instance Name property");
        return false;
    }
    const std::string text = line.substr(at);
    if (CountAttributes(text, number) != 1) {
        ReportLineError(number, line, "Should have attribute ToCpuType");
        return false;
    }
    std::string to;
    if (!GetStringAttribute(text, "ToCpuType", to)) {
        ReportError(number, "Missing ToCpuType attribute");
        return false;
    }
    return Description.AddCpuMapping(name, to);
}

bool CPIPerClassParser::ParseDefineCpuType(const std::string& line, int number) {
    const size_t after = FindKeyword(line, "DefineCpuType");
    if (after == npos) return false;
    std::string name;
    const size_t at = GetName(line, after, name);
    if (at == npos) {
        ReportError(number, "Missing CPU Type Name property");
        return false;
    }
    const std::string text = line.substr(at);
    if (CountAttributes(text, number) != 1) {
        ReportLineError(number, line, "Should have attribute ISets");
        return false;
    }
    std::vector<std::string> isets;
    if (!GetStringListAttribute(text, "ISets", isets)) {
        ReportError(number, "Missing ISets attribute");
        return false;
    }
    return Description.AddCpuType(name, isets);
}

// Has no name, so the attributes start right after the keyword; otherwise it takes the same
// attributes as DefineCpi.
bool CPIPerClassParser::ParseDefaults(const std::string& line, int number) {
    const size_t after = FindKeyword(line, "Defaults");
    if (after == npos) return false;
    std::string iset, cpuType;
    double cpi = 0.0;
    if (!GetCpiAttributes(line.substr(after), line, number, iset, cpi, cpuType)) return false;
    return Description.AddDefault(iset, cpuType, cpi);
}

bool CPIPerClassParser::ParseDefineMixIn(const std::string& line, int number) {
    const size_t after = FindKeyword(line, "DefineMixIn");
    if (after == npos) return false;
    std::string name;
    const size_t at = GetName(line, after, name);
    if (!IsValidName(name)) {
        ReportError(number,
                    "Invalid Mix-In name. Alphanumerical values only with '_ 'and '-' "
                    "characters.");
        return false;
    }
    if (at == npos) {
        ReportError(number, "Missing Mix In Class Name property");
        return false;
    }
    const std::string text = line.substr(at);
    // All three attributes are required and fetched below, so the exact count already excludes
    // unknown ones and no tally is needed.
    if (CountAttributes(text, number) != 3) {
        ReportLineError(number, line, "Should have attributes Mask, Value and Suffix");
        return false;
    }
    std::string suffix;
    if (!GetStringAttribute(text, "Suffix", suffix)) {
        ReportError(number, "Missing Suffix attribute");
        return false;
    }
    // The value still has its quotes if it was written with them, and a quote is not a valid
    // character; a suffix is therefore written plain.
    if (!IsValidName(suffix)) {
        ReportError(number,
                    "Invalid Mix-In Suffix. Alphanumerical values only with '_ 'and '-' "
                    "characters.");
        return false;
    }
    uint32_t mask = 0, value = 0;
    size_t end = 0;
    if (!GetUnsignedAttribute(text, "Mask", 0, mask, end)) {
        ReportError(number, "Missing Mask attribute");
        return false;
    }
    if (!GetUnsignedAttribute(text, "Value", 0, value, end)) {
        ReportError(number, "Missing Value attribute");
        return false;
    }
    return Description.AddMixIn(name, mask, value, suffix);
}

// ---- Include ----

std::string CPIPerClassParser::ResolveIncludePath(const std::string& path,
                                                  IncludeSearch& search) const {
    // Notes each candidate before testing it, so that ParseInclude can list every place that was
    // tried. The first readable one wins: the path as given, then the directory of the current
    // file, then PVLIB_HOME.
    const auto readable = [&](const std::string& candidate) {
        search.Tried.push_back(candidate);
        return Utils::FileIsReadable(candidate);
    };
    if (readable(path)) return path;
    const std::string beside = Utils::JoinPath(Utils::DirectoryOf(FileName), path);
    if (readable(beside)) return beside;
    // Read at each fallback, not once: the variable may change between loads.
    if (const char* home = ::getenv("PVLIB_HOME")) {
        // Copied at once, as the environment's own text may change later. Home stays empty when
        // the variable is unset, which ParseInclude uses to choose its extra message.
        search.Home = home;
        const std::string below = Utils::JoinPath(search.Home, path);
        if (readable(below)) return below;
    }
    return std::string();
}

bool CPIPerClassParser::ParseInclude(const std::string& line, int number) {
    const size_t after = FindKeyword(line, "Include");
    if (after == npos) return false;
    std::string filePath;
    if (!GetIncludeAttributes(line.substr(after), line, number, filePath)) return false;
    IncludeSearch search;
    const std::string found = ResolveIncludePath(filePath, search);
    if (found.empty()) {
        std::string message =
            "The File \"" + filePath + "\" included in \"" + FileName + "\" could not be read.\n";
        for (const std::string& tried : search.Tried)
            message += "\tINFO: Tried to read \"" + tried + "\"\n";
        ReportError(number, message);
        if (search.Home.empty())
            ReportError(number,
                        "PVLIB_HOME enviroment variable not defined. Is the Include file path "
                        "relative to it?");
        return false;
    }
    // The file read first has depth 0, so a file at depth 32 can still be read but cannot include
    // another.
    if (depth_ >= kMaxIncludeDepth) {
        ReportError(number, "Include nesting deeper than " + std::to_string(kMaxIncludeDepth));
        return false;
    }
    // Resolved paths make different spellings and symbolic links of one file compare equal.
    const std::string real = RealPath(found);
    // Starts with this parser, so a file including itself is caught too. Only the chain of open
    // files is searched: two files side by side may include the same third one.
    for (const CPIPerClassParser* p = this; p; p = p->including_) {
        if (!real.empty() && p->realPath_ == real) {
            ReportError(number, "Include of \"" + found + "\" would start a cycle");
            return false;
        }
    }
    CPIPerClassParser included;
    // The pointer stays valid because the nested parser lives on the stack inside this call.
    included.including_ = this;
    included.depth_ = depth_ + 1;
    // The included file gets this description for its mix-in expansion, holding what was read
    // before this line. If reading fails, nothing of the included file is merged.
    if (included.ReadFile(found, &Description) != 0) return false;
    return Description.Merge(included.Description);
}

}  // namespace CPIPerClass
