#include "framework/tq/param/Params.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "framework/checkpoint/TextScan.h"

namespace tq {

namespace {

const std::string& sharedEmptyText() {
    static const std::string empty;  // thread-safe first use
    return empty;
}

template <class T>
std::string decimal(T value) {
    std::ostringstream os;
    os << value;
    return os.str();
}

// strtoul on a host with a 32-bit unsigned long: out-of-range magnitudes give 0xFFFFFFFF, a
// '-' negates modulo 2^32.
uint32_t strtoul32(const std::string& text) {
    const char* p = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
        if (std::isspace(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-') return 0;
    }
    errno = 0;
    unsigned long long magnitude = std::strtoull(p, nullptr, 0);
    if (errno == ERANGE || magnitude > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    uint32_t value = static_cast<uint32_t>(magnitude);
    return negative ? static_cast<uint32_t>(0u - value) : value;
}

int32_t strtol32(const std::string& text) {
    long long value = std::strtoll(text.c_str(), nullptr, 0);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

bool Params::boolFromText(const std::string& text) {
    if (text == "false" || text == "FALSE" || text == "False" || text == "0") return false;
    return !text.empty();
}

const std::string* Params::find(const std::string& name) const {
    auto it = map_.find(name);
    return it == map_.end() ? nullptr : &it->second;
}

const std::string& Params::getString(const std::string& name) const {
    const std::string* text = find(name);
    return text ? *text : sharedEmptyText();
}

bool Params::ConstEntry::exists() const { return bag_->find(name_) != nullptr; }

const std::string& Params::ConstEntry::str() const { return bag_->getString(name_); }

bool Params::ConstEntry::get(int& out) const {
    const std::string* text = bag_->find(name_);
    if (!text) return false;
    out = static_cast<int>(static_cast<uint32_t>(std::strtoull(text->c_str(), nullptr, 0)));
    return true;
}

bool Params::ConstEntry::get(unsigned int& out) const {
    const std::string* text = bag_->find(name_);
    if (!text) return false;
    out = strtoul32(*text);
    return true;
}

bool Params::ConstEntry::get(long& out) const {
    const std::string* text = bag_->find(name_);
    if (!text) return false;
    out = std::strtol(text->c_str(), nullptr, 0);
    return true;
}

bool Params::ConstEntry::get(unsigned long& out) const {
    const std::string* text = bag_->find(name_);
    if (!text) return false;
    out = std::strtoul(text->c_str(), nullptr, 0);
    return true;
}

bool Params::ConstEntry::get(long long& out) const {
    const std::string* text = bag_->find(name_);
    if (!text) return false;
    out = std::strtoll(text->c_str(), nullptr, 0);
    return true;
}

bool Params::ConstEntry::get(unsigned long long& out) const {
    const std::string* text = bag_->find(name_);
    if (!text) return false;
    out = std::strtoull(text->c_str(), nullptr, 0);
    return true;
}

bool Params::ConstEntry::get(std::string& out) const {
    const std::string* text = bag_->find(name_);
    if (!text) return false;
    out = *text;
    return true;
}

bool Params::ConstEntry::get(bool& out) const {
    const std::string* text = bag_->find(name_);
    if (!text) return false;
    out = boolFromText(*text);
    return true;
}

bool Params::ConstEntry::getLong32(int& out) const {
    const std::string* text = bag_->find(name_);
    if (!text) return false;
    out = strtol32(*text);
    return true;
}

bool Params::ConstEntry::getULong32(unsigned int& out) const {
    const std::string* text = bag_->find(name_);
    if (!text) return false;
    out = strtoul32(*text);
    return true;
}

Params::ConstEntry::operator int() const {
    int value = 0;
    get(value);
    return value;
}
Params::ConstEntry::operator unsigned int() const {
    int value = 0;
    get(value);
    return static_cast<unsigned int>(value);
}
Params::ConstEntry::operator long() const {
    unsigned long value = 0;
    get(value);
    return static_cast<long>(value);
}
Params::ConstEntry::operator unsigned long() const {
    unsigned long value = 0;
    get(value);
    return value;
}
Params::ConstEntry::operator long long() const {
    unsigned long long value = 0;
    get(value);
    return static_cast<long long>(value);
}
Params::ConstEntry::operator unsigned long long() const {
    unsigned long long value = 0;
    get(value);
    return value;
}
Params::ConstEntry::operator bool() const {
    bool value = false;
    get(value);
    return value;
}

Params::Entry& Params::Entry::operator=(const std::string& text) {
    target_->map_[name_] = text;
    return *this;
}
Params::Entry& Params::Entry::operator=(const char* text) {
    return *this = std::string(text ? text : "");
}
Params::Entry& Params::Entry::operator=(const ConstEntry& other) {
    return *this = std::string(other.str());
}
Params::Entry& Params::Entry::operator=(int value) { return *this = decimal(value); }
Params::Entry& Params::Entry::operator=(unsigned int value) { return *this = decimal(value); }
Params::Entry& Params::Entry::operator=(long value) { return *this = decimal(value); }
Params::Entry& Params::Entry::operator=(unsigned long value) { return *this = decimal(value); }
Params::Entry& Params::Entry::operator=(long long value) { return *this = decimal(value); }
Params::Entry& Params::Entry::operator=(unsigned long long value) { return *this = decimal(value); }
Params::Entry& Params::Entry::operator=(bool value) {
    return *this = std::string(value ? "1" : "0");
}

Params Params::getChildParams(const std::string& child) const {
    Params result;
    // A name split at its first dot: a child name with a dot of its own, or none, has no entries.
    if (child.empty() || child.find('.') != std::string::npos) return result;
    // The names "child.rest" are one run of the sorted map, and their rests sort as they do.
    const std::string prefix = child + ".";
    for (auto it = map_.lower_bound(prefix);
         it != map_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
        result.map_.emplace_hint(result.map_.end(), it->first.substr(prefix.size()), it->second);
    return result;
}

void Params::setChildParams(const std::string& prefix, const Params& other) {
    for (const auto& [name, value] : other.map_) map_[prefix + "." + name] = value;
}

void Params::merge(const Params& other) {
    for (const auto& [name, value] : other.map_) map_[name] = value;
}

bool Params::parseAssignment(const std::string& text) {
    size_t equals = text.find('=');
    if (equals == std::string::npos) return false;
    std::string name = text.substr(0, equals);
    std::string value = text.substr(equals + 1);
    cp::trimWhitespace(name);
    cp::trimWhitespace(value);
    if (name.empty() || value.empty()) return false;
    map_[name] = value;
    return true;
}

std::string Params::substituteParameters(const std::string& text, SubstitutionErrors& errors,
                                         size_t start, size_t end) const {
    if (start == npos || start > text.size()) return text;
    const size_t inputLimit = (end != npos && end <= text.size()) ? end : text.size();
    std::string work = text;
    // Input position = work position + delta.
    long long delta = 0;
    size_t pos = start;
    auto report = [&](const std::string& name, size_t workPos) {
        errors.emplace_back(name, static_cast<size_t>(static_cast<long long>(workPos) + delta));
    };
    auto isLetter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; };
    auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    for (;;) {
        const size_t limit = static_cast<size_t>(static_cast<long long>(inputLimit) - delta);
        if (pos >= limit) break;
        size_t dollar = work.find('$', pos);
        if (dollar == std::string::npos || dollar >= limit) break;
        if (dollar + 1 >= limit) {
            report(std::string(), dollar + 1);
            break;
        }
        std::string name;
        size_t nameStart = dollar + 1;
        size_t refEnd;
        if (work[dollar + 1] == '{') {
            nameStart = dollar + 2;
            if (nameStart >= limit) {
                report(std::string(), nameStart);
                break;
            }
            size_t close = work.find('}', nameStart);
            if (close == std::string::npos || close >= limit) {
                report(work.substr(nameStart, limit - nameStart), nameStart);
                break;
            }
            name = work.substr(nameStart, close - nameStart);
            refEnd = close + 1;
        } else if (work[dollar + 1] == '$') {
            name = "$";
            refEnd = dollar + 2;
        } else {
            size_t i = nameStart;
            while (i < limit && (isLetter(work[i]) || (i > nameStart && isDigit(work[i])))) ++i;
            name = work.substr(nameStart, i - nameStart);
            refEnd = i;
        }
        if (name.empty()) {
            report(std::string(), nameStart);
            pos = refEnd;
            continue;
        }
        std::string replacement;
        if (name == "$") {
            replacement = "$";
        } else if (const std::string* value = find(name)) {
            replacement = *value;
        } else {
            report(name, nameStart);
            pos = refEnd;
            continue;
        }
        const size_t refLength = refEnd - dollar;
        work.replace(dollar, refLength, replacement);
        delta += static_cast<long long>(refLength) - static_cast<long long>(replacement.size());
        pos = dollar + replacement.size();
    }
    return work;
}

}  // namespace tq
