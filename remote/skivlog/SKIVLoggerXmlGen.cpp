// The call log writer: the file, its header and root, call records and the value primitives.
#include "remote/skivlog/SKIVLoggerXmlGen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace SKIV2Logger {

namespace {

bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The name rule as two maps of bytes, for the first position and for every other one: a byte
// kept maps to itself, any other to '_'.
struct NameTable {
    char first[256] = {};
    char rest[256] = {};
    NameTable() {
        for (int c = 0; c < 256; ++c) {
            auto b = static_cast<unsigned char>(c);
            bool head = isLetter(b) || b == '_';
            bool tail = head || isDigit(b) || b == '-' || b == '.';
            first[c] = head ? static_cast<char>(c) : '_';
            rest[c] = tail ? static_cast<char>(c) : '_';
        }
    }
};
const NameTable kNameTable;

// Two writers with one file name in a process: the second gets "-2", the third "-3", ... The
// count is never given back, so a later writer never overwrites an earlier log of the process.
std::string claimFileName(const std::string& stem) {
    static std::mutex lock;
    static std::map<std::string, unsigned> uses;
    std::lock_guard<std::mutex> hold(lock);
    unsigned n = ++uses[stem];
    return n == 1 ? stem + ".xml" : stem + "-" + std::to_string(n) + ".xml";
}

constexpr char kHexDigits[] = "0123456789abcdef";

// "00" to "99": numbers are written two digits a step.
struct DigitPairs {
    char text[200];
    constexpr DigitPairs() : text() {
        for (int i = 0; i < 100; ++i) {
            text[2 * i] = static_cast<char>('0' + i / 10);
            text[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
};
constexpr DigitPairs kDigitPairs;

// How each byte of a value is written: a length of 0 keeps the byte; the five XML specials
// become their entities, every other byte outside 0x20..0x7E "\x" and two hexadecimal digits.
struct EscapeTable {
    char text[256][6];
    uint8_t length[256];
    constexpr EscapeTable() : text(), length() {
        for (int c = 0; c < 256; ++c) {
            const char* entity = c == '"'    ? "&quot;"
                                 : c == '&'  ? "&amp;"
                                 : c == '\'' ? "&apos;"
                                 : c == '<'  ? "&lt;"
                                 : c == '>'  ? "&gt;"
                                             : nullptr;
            if (entity) {
                int n = 0;
                for (; entity[n]; ++n) text[c][n] = entity[n];
                length[c] = static_cast<uint8_t>(n);
            } else if (c < 0x20 || c > 0x7E) {
                text[c][0] = '\\';
                text[c][1] = 'x';
                text[c][2] = kHexDigits[c >> 4];
                text[c][3] = kHexDigits[c & 15];
                length[c] = 4;
            }
        }
    }
};
constexpr EscapeTable kEscapes;
constexpr size_t kLongestEscape = 6;
constexpr size_t kEmptyNameLength = 10;  // "emptyIdent"
// The most a decimal number takes: 20 digits and a sign.
constexpr size_t kDecimalRoom = 21;

// The helpers below write whole words where that is quicker and may write up to kSlack bytes
// past the end they return; emit gives every output that much more room, and what follows
// overwrites those bytes.
constexpr size_t kSlack = 32;

char* copyInto(char* out, std::string_view text) {
    memcpy(out, text.data(), text.size());
    return out + text.size();
}

template <size_t N>
char* literalInto(char* out, const char (&text)[N]) {
    memcpy(out, text, N - 1);
    return out + N - 1;
}

char* spacesInto(char* out, size_t count) {
    static constexpr char eight[] = "        ";
    for (size_t i = 0; i < count; i += 8) memcpy(out + i, eight, 8);
    return out + count;
}

size_t nameRoom(std::string_view name) { return std::max(name.size(), kEmptyNameLength); }

// The name rule, byte by byte through the tables.
char* nameInto(char* out, std::string_view name) {
    if (name.empty()) {
        memcpy(out, "emptyIdent", kEmptyNameLength);
        return out + kEmptyNameLength;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(name.data());
    const size_t n = name.size();
    out[0] = kNameTable.first[in[0]];
    size_t i = 1;
    for (; i + 4 <= n; i += 4) {
        out[i] = kNameTable.rest[in[i]];
        out[i + 1] = kNameTable.rest[in[i + 1]];
        out[i + 2] = kNameTable.rest[in[i + 2]];
        out[i + 3] = kNameTable.rest[in[i + 3]];
    }
    for (; i < n; ++i) out[i] = kNameTable.rest[in[i]];
    return out + n;
}

// A copy of bytes already in the output (an end tag's name from its start tag): whole words,
// read before they are written, so the copy may run into its own source's tail.
char* repeatInto(char* out, const char* from, size_t length) {
    if (length <= kSlack) {
        char words[kSlack];
        memcpy(words, from, kSlack);
        memcpy(out, words, kSlack);
    } else {
        memmove(out, from, length);
    }
    return out + length;
}

// What escaping may make of a text: six bytes a byte where that is little, else the exact
// count, so that a long text does not ask for six times its size.
size_t escapedRoom(std::string_view text) {
    if (text.size() <= 4096) return text.size() * kLongestEscape;
    size_t n = 0;
    for (unsigned char c : text) n += kEscapes.length[c] ? kEscapes.length[c] : 1;
    return n;
}

// Runs of plain bytes copied whole, the others through the table.
char* escapedInto(char* out, std::string_view text) {
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = in + text.size();
    while (in < end) {
        const auto* run = in;
        while (in < end && kEscapes.length[*in] == 0) ++in;
        memcpy(out, run, static_cast<size_t>(in - run));
        out += in - run;
        if (in == end) break;
        memcpy(out, kEscapes.text[*in], kLongestEscape);
        out += kEscapes.length[*in];
        ++in;
    }
    return out;
}

char* decimalInto(char* out, uint64_t value) {
    if (value < 10) {
        *out = static_cast<char>('0' + value);
        return out + 1;
    }
    // Written from the end of a buffer twice the widest number, then copied whole.
    char text[40];
    char* const end = text + 20;
    char* start = end;
    while (value >= 100) {
        uint64_t rest = value / 100;
        start -= 2;
        memcpy(start, kDigitPairs.text + 2 * (value - rest * 100), 2);
        value = rest;
    }
    if (value < 10) {
        *--start = static_cast<char>('0' + value);
    } else {
        start -= 2;
        memcpy(start, kDigitPairs.text + 2 * value, 2);
    }
    memcpy(out, start, 20);
    return out + (end - start);
}

char* signedInto(char* out, int64_t value) {
    if (value >= 0) return decimalInto(out, static_cast<uint64_t>(value));
    *out++ = '-';
    return decimalInto(out, uint64_t(0) - static_cast<uint64_t>(value));
}

// "0x" and the value in lower-case hexadecimal, at least `digits` digits (any number of them:
// the caller makes the room).
char* hexInto(char* out, uint64_t value, unsigned digits) {
    unsigned length = value == 0 ? 1 : static_cast<unsigned>((67 - __builtin_clzll(value)) / 4);
    *out++ = '0';
    *out++ = 'x';
    if (digits > length) {
        if (digits <= 16)
            memcpy(out, "0000000000000000", 16);
        else
            memset(out, '0', digits - length);
        out += digits - length;
    }
    for (unsigned i = length; i-- > 0; value >>= 4) out[i] = kHexDigits[value & 15];
    return out + length;
}

size_t hexRoom(unsigned digits) { return 2 + std::max(digits, 16u); }

// Whole seconds, ".", six digits of microseconds, " s" (at most 20 bytes).
constexpr size_t kElapsedRoom = 20;
char* elapsedInto(char* out, uint64_t nanoseconds) {
    out = decimalInto(out, static_cast<uint32_t>(nanoseconds / 1000000000u));
    uint32_t micros = static_cast<uint32_t>((nanoseconds % 1000000000u) / 1000u);
    *out++ = '.';
    memcpy(out, kDigitPairs.text + 2 * (micros / 10000), 2);
    memcpy(out + 2, kDigitPairs.text + 2 * (micros / 100 % 100), 2);
    memcpy(out + 4, kDigitPairs.text + 2 * (micros % 100), 2);
    out += 6;
    *out++ = ' ';
    *out++ = 's';
    return out;
}

}  // namespace

SKIVLoggerXmlGenBase::SKIVLoggerXmlGenBase(std::string logName, std::string version,
                                           std::string directory)
    : m_logName(std::move(logName)),
      m_version(std::move(version)),
      m_directory(std::move(directory)) {
    for (unsigned code = 0; code < kFactoryErrorCodes; ++code)
        m_factoryErrorNames.push_back("SKIVFACT_ERRORCODE_" + std::to_string(code));
}

SKIVLoggerXmlGenBase::~SKIVLoggerXmlGenBase() {
    if (m_fd >= 0) {
        flushPending();
        ::close(m_fd);
    }
}

void SKIVLoggerXmlGenBase::setProvisionalClosing(bool on) { m_provisional = on; }

// --- Names, escaping, numbers ---

std::string SKIVLoggerXmlGenBase::xmlName(std::string_view name) {
    if (name.empty()) return kEmptyName;
    std::string out(name);
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        bool keep = isLetter(c) || c == '_' || (i > 0 && (isDigit(c) || c == '-' || c == '.'));
        if (!keep) out[i] = '_';
    }
    return out;
}

std::string SKIVLoggerXmlGenBase::escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    static const char digits[] = "0123456789abcdef";
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "&quot;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                if (c >= 0x20 && c <= 0x7E) {
                    out += ch;
                } else {
                    out += "\\x";
                    out += digits[c >> 4];
                    out += digits[c & 15];
                }
        }
    }
    return out;
}

std::string SKIVLoggerXmlGenBase::elapsedText(uint64_t nanoseconds) {
    char text[kElapsedRoom + kSlack];
    return std::string(text, static_cast<size_t>(elapsedInto(text, nanoseconds) - text));
}

std::string SKIVLoggerXmlGenBase::hexText(uint64_t value, unsigned digits) {
    char text[24];
    auto end = std::to_chars(text, text + sizeof text, value, 16).ptr;
    size_t len = static_cast<size_t>(end - text);
    std::string out = "0x";
    if (digits > len) out.append(digits - len, '0');
    out.append(text, len);
    return out;
}

// --- Output ---
//
// Bytes gather in m_pending until a flush. A write at a position outside the pending range
// first writes out what is pending; inside it, the pending bytes are overwritten as the file's
// would be.

void SKIVLoggerXmlGenBase::putAt(std::string_view text) {
    if (!m_live) return;
    uint64_t end = m_pendingBase + m_pending.size();
    if (m_cursor < m_pendingBase || m_cursor > end) {
        flushPending();
        m_pendingBase = m_cursor;
    }
    size_t offset = static_cast<size_t>(m_cursor - m_pendingBase);
    if (text.size() >= m_pending.size() - offset) {
        // Covers the pending bytes from the cursor on (the usual rewrite of a closing).
        m_pending.truncate(offset);
        memcpy(m_pending.grow(text.size()), text.data(), text.size());
    } else {
        memcpy(m_pending.at(offset), text.data(), text.size());
    }
    m_cursor += text.size();
    refreshAppend();
}

void SKIVLoggerXmlGenBase::flushPending() {
    const char* data = m_pending.data();
    size_t left = m_pending.size();
    off_t at = static_cast<off_t>(m_pendingBase);
    while (left > 0 && !m_failed) {
        ssize_t n = ::pwrite(m_fd, data, left, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A full disk or a file size limit: the stream stays failed, as a stream would.
            m_failed = true;
            setLive();
            break;
        }
        data += n;
        left -= static_cast<size_t>(n);
        at += n;
    }
    m_pending.clear();
    m_pendingBase = m_cursor;
    refreshAppend();
}

void SKIVLoggerXmlGenBase::flush() {
    if (m_fd < 0 || m_failed || m_pending.empty()) return;
    flushPending();
}

template <class Fill>
void SKIVLoggerXmlGenBase::emit(size_t most, Fill&& fill) {
    if (most == 0) return;
    most += kSlack;
    if (m_append) {
        char* start = m_pending.room(most);
        size_t n = static_cast<size_t>(fill(start) - start);
        m_pending.commit(n);
        m_cursor += n;
    } else if (m_live) {
        if (m_scratch.size() < most) m_scratch.resize(most);
        char* start = m_scratch.data();
        putAt(std::string_view(start, static_cast<size_t>(fill(start) - start)));
    }
}

template <class Fill>
void SKIVLoggerXmlGenBase::element(std::string_view name, size_t most, Fill&& fill) {
    size_t pad = indentWidth(true);
    emit(pad + 2 * nameRoom(name) + most + 5, [&](char* out) {
        out = spacesInto(out, pad);
        *out++ = '<';
        char* mapped = out;
        out = nameInto(out, name);
        size_t length = static_cast<size_t>(out - mapped);
        *out++ = '>';
        out = fill(out);
        *out++ = '<';
        *out++ = '/';
        out = repeatInto(out, mapped, length);
        *out++ = '>';
        *out++ = '\n';
        return out;
    });
}

void SKIVLoggerXmlGenBase::putName(std::string_view name) {
    emit(nameRoom(name), [&](char* out) { return nameInto(out, name); });
}

void SKIVLoggerXmlGenBase::putEscaped(std::string_view text) {
    emit(escapedRoom(text), [&](char* out) { return escapedInto(out, text); });
}

void SKIVLoggerXmlGenBase::putUnsigned(uint64_t value) {
    emit(kDecimalRoom, [&](char* out) { return decimalInto(out, value); });
}

void SKIVLoggerXmlGenBase::putHex(uint64_t value, unsigned digits) {
    emit(hexRoom(digits), [&](char* out) { return hexInto(out, value, digits); });
}

void SKIVLoggerXmlGenBase::indent(bool opening) {
    size_t count = indentWidth(opening);
    emit(count, [&](char* out) { return spacesInto(out, count); });
}

uint64_t SKIVLoggerXmlGenBase::now() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint32_t SKIVLoggerXmlGenBase::threadId() {
    thread_local uint32_t id = static_cast<uint32_t>(::syscall(SYS_gettid));
    return id;
}

// --- The file ---

void SKIVLoggerXmlGenBase::openLogFile() {
    if (m_fd >= 0 || !m_fileName.empty()) return;  // opened once, never reopened
    m_callNumber = 0;
    m_depth = 0;
    std::string pid = std::to_string(static_cast<long>(::getpid()));
    // The name rule keeps the root well-formed and the file where it was meant to be.
    std::string stem = xmlName(m_logName) + "-" + pid;
    m_rootName = stem;
    m_rootClosing = "</" + m_rootName + ">\n";
    m_callClosingMade = false;  // made with the root's closing
    std::string base = claimFileName((m_directory.empty() ? "" : m_directory + "/") + stem);
    m_fileName = base;

    errno = 0;
    // The log holds target memory and registers: private to the user, and a planted link is
    // refused rather than followed. Non-blocking only for the open, so a FIFO cannot stall it.
    int fd = ::open(m_fileName.c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            fd = -1;
            errno = EINVAL;
        } else {
            ::fcntl(fd, F_SETFL, 0);
        }
    }
    if (fd < 0) {
        int error = errno;
        m_failed = true;
        fprintf(stderr, kOpenFailedText, m_fileName.c_str());
        if (error != 0) fprintf(stderr, kOsErrorText, strerror(error));
        fflush(stderr);
        return;
    }
    m_fd = fd;
    m_failed = false;
    setLive();
    m_cursor = 0;
    m_pendingBase = 0;
    m_pending.clear();
    refreshAppend();

    put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<");
    put(m_rootName);
    put("\n");
    m_startTime = now();

    char when[32] = "";
    time_t t = time(nullptr);
    struct tm local {};
    if (localtime_r(&t, &local)) strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    char host[256] = "";
    if (gethostname(host, 255) != 0) strcpy(host, "*");
    host[255] = 0;

    put(" time=\"");
    putEscaped(when);
    put("\"\n SKIV_version=\"");
    putEscaped(m_version);
    put("\"\n hostname=\"");
    putEscaped(host);
    put("\"\n OS=\"Linux\">\n");
    m_depth = 1;
    writeProvisionalClosing(true, "");
}

void SKIVLoggerXmlGenBase::closeLogFile() {
    if (m_fd < 0) return;
    if (m_provisional) {
        // A call still waiting keeps its own end tag; the root closes after it.
        if (callClosingLast()) m_provisionalPos = m_cursor - m_rootClosing.size();
        seek(m_provisionalPos);
        m_depth = 1;
        writeProvisionalClosing(true, "");
    } else {
        if (m_depth > 1) writeTag(m_recordName, false, true);
        put(m_rootClosing);
        m_depth = 0;
        flush();
    }
    flush();
    if (::close(m_fd) != 0) m_failed = true;
    m_fd = -1;
    setLive();
}

void SKIVLoggerXmlGenBase::writeProvisionalClosing(bool rootLevel, std::string_view name) {
    if (m_provisional) {
        m_provisionalPos = m_cursor;
        if (rootLevel) {
            m_lastClosing = &m_rootClosing;
        } else {
            if (!m_callClosingMade || m_callClosingName != name) {
                // The root's end tag follows, so the file parses while the call waits too.
                m_callClosing.assign("    </");
                m_callClosing += xmlName(name);
                m_callClosing += ">\n";
                m_callClosing += m_rootClosing;
                m_callClosingName.assign(name.data(), name.size());
                m_callClosingMade = true;
            }
            m_lastClosing = &m_callClosing;
        }
    } else {
        m_lastClosing = &m_noClosing;
    }
    put(*m_lastClosing);
    flush();
}

void SKIVLoggerXmlGenBase::moveToProvisionalPosition() {
    if (m_provisional) seek(m_provisionalPos);
}

void SKIVLoggerXmlGenBase::recordProvisionalPosition() {
    if (m_provisional) m_provisionalPos = m_cursor;
}

// --- Call records ---

void SKIVLoggerXmlGenBase::beginCall(std::string_view name) {
    if (m_provisional) {
        // A call's closing was written last: that call still waits, and its end tag stays;
        // only the root's end tag after it is overwritten.
        if (callClosingLast()) m_provisionalPos = m_cursor - m_rootClosing.size();
        seek(m_provisionalPos);
    }
    if (m_depth > 1) {
        // Closed here once; with the switch on the comment then starts on this end tag.
        writeTag(m_recordName, false, true);
        std::string text =
            "Call " + std::to_string(m_callNumber) + " (\"" + m_recordName + "\") interrupted";
        writeXmlComment(text);
    }
    if (m_recordName != name) m_recordName.assign(name.data(), name.size());
    m_callOpen = true;
}

std::string SKIVLoggerXmlGenBase::resumeCall(uint32_t callNumber, std::string_view name) {
    resumeCallRecord(callNumber, name);
    return std::string(name);
}

void SKIVLoggerXmlGenBase::resumeCallRecord(uint32_t callNumber, std::string_view name) {
    if (m_provisional) seek(m_provisionalPos);
    if (!(callNumber == m_callNumber && m_callOpen)) {
        if (m_callOpen) {
            // Another record waits in its element: close it, and go on after its end tag.
            writeTag(m_recordName, false, true);
            if (m_provisional) m_provisionalPos = m_cursor;
        }
        if (callNumber != m_callNumber) {
            std::string text = "Continuing call " + std::to_string(callNumber) + " (\"" +
                               std::string(name) + "\")";
            writeXmlComment(text);
        }
        indent(true);
        put("<");
        putName(name);
        put(" call_num=\"");
        putUnsigned(callNumber);
        put("\">\n");
        ++m_depth;
    }
    writeElapsedTimeAt("return_time", true);
    m_callOpen = false;
}

void SKIVLoggerXmlGenBase::writeElapsedTime(std::string_view name, bool asElement) {
    writeElapsedTimeAt(name, asElement);
}

void SKIVLoggerXmlGenBase::writeElapsedTimeAt(std::string_view name, bool asElement) {
    uint64_t elapsed = now() - m_startTime;
    if (asElement) {
        element(name, kElapsedRoom, [&](char* out) { return elapsedInto(out, elapsed); });
        return;
    }
    size_t pad = indentWidth(false);
    emit(pad + 1 + nameRoom(name) + 2 + kElapsedRoom + 1, [&](char* out) {
        out = spacesInto(out, pad);
        *out++ = ' ';
        out = nameInto(out, name);
        *out++ = '=';
        *out++ = '"';
        out = elapsedInto(out, elapsed);
        *out++ = '"';
        return out;
    });
}

void SKIVLoggerXmlGenBase::writeXmlComment(std::string_view text) {
    if (m_provisional) seek(m_provisionalPos);
    indent(false);
    // Kept readable but always a well-formed comment: no "--", and no byte a parser refuses.
    std::string body;
    body.reserve(text.size());
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '-' && !body.empty() && body.back() == '-') body += ' ';
        if (c >= 0x20 && c <= 0x7E) {
            body += ch;
        } else {
            static const char digits[] = "0123456789abcdef";
            body += "\\x";
            body += digits[c >> 4];
            body += digits[c & 15];
        }
    }
    put("\n<!-- ");
    put(body);
    put(" -->\n\n");
    // What follows goes after the comment, so a record begun next does not overwrite it.
    if (m_provisional) m_provisionalPos = m_cursor;
    flush();
}

void SKIVLoggerXmlGenBase::writeComment(std::string_view text) {
    if (m_provisional) {
        if (callClosingLast()) m_provisionalPos = m_cursor - m_rootClosing.size();
        seek(m_provisionalPos);
    }
    if (m_depth > 1) {
        // The waiting call's element ends here; its return goes on in a second element.
        writeTag(m_recordName, false, true);
        writeXmlComment("Call " + std::to_string(m_callNumber) + " (\"" + m_recordName +
                        "\") interrupted");
        m_callOpen = false;
    }
    writeXmlComment(text);
    writeProvisionalClosing(true, "");
}

void SKIVLoggerXmlGenBase::writeIndent(bool opening) { indent(opening); }

void SKIVLoggerXmlGenBase::writeTag(std::string_view name, bool open, bool newline) {
    size_t pad = indentWidth(open);
    emit(pad + 2 + nameRoom(name) + 2, [&](char* out) {
        out = spacesInto(out, pad);
        *out++ = '<';
        if (!open) *out++ = '/';
        out = nameInto(out, name);
        *out++ = '>';
        if (newline) *out++ = '\n';
        return out;
    });
    if (open)
        ++m_depth;
    else if (m_depth > 0)
        --m_depth;
}

void SKIVLoggerXmlGenBase::writeCloseTag(std::string_view name) {
    emit(2 + nameRoom(name) + 2, [&](char* out) {
        out = literalInto(out, "</");
        out = nameInto(out, name);
        return literalInto(out, ">\n");
    });
    if (m_depth > 0) --m_depth;
}

void SKIVLoggerXmlGenBase::writeCallStart(std::string_view name) {
    // The compact form, on one line; the run variant stamps the thread too.
    put("    <");
    putName(name);
    put(" call_num=\"");
    putUnsigned(m_callNumber);
    put("\"");
    writeElapsedTime("call_time", false);
    put(">\n");
    ++m_depth;
}

void SKIV2LoggerXmlGenConnect::writeCallStart(std::string_view name) {
    SKIVLoggerXmlGenBase::writeCallStart(name);
}

void SKIVLoggerXmlGenRunBase::writeCallStartWithThread(std::string_view name,
                                                       uint64_t disassemblerAddress) {
    // The start tag with its number, the call's time and the thread on three lines.
    size_t pad = indentWidth(true);
    ++m_depth;
    uint32_t number = m_callNumber;
    uint64_t elapsed = now() - m_startTime;
    uint32_t thread = threadId();
    emit(3 * pad + nameRoom(name) + 3 * kDecimalRoom + kElapsedRoom + 120, [&](char* out) {
        out = spacesInto(out, pad);
        *out++ = '<';
        out = nameInto(out, name);
        out = literalInto(out, " call_num=\"");
        out = decimalInto(out, number);
        out = literalInto(out, "\"\n");
        out = spacesInto(out, pad);
        out = literalInto(out, " call_time=\"");
        out = elapsedInto(out, elapsed);
        out = literalInto(out, "\"\n");
        out = spacesInto(out, pad);
        out = literalInto(out, " threadId=\"");
        out = decimalInto(out, thread);
        *out++ = '"';
        if (disassemblerAddress != 0) {
            out = literalInto(out, " disassembler_address=\"");
            out = hexInto(out, disassemblerAddress, 16);
            *out++ = '"';
        }
        return literalInto(out, ">\n");
    });
}

uint32_t SKIVLoggerXmlGenRunBase::beginCallRecord(std::string_view name) {
    beginCall(name);
    nextCallNumber();
    writeCallStart(name);
    return m_callNumber;
}

// --- Values ---

void SKIVLoggerXmlGenBase::valueElement(std::string_view name, std::string_view value) {
    element(name, value.size(), [&](char* out) { return copyInto(out, value); });
}

void SKIVLoggerXmlGenBase::writeNull(std::string_view name) { valueElement(name, kNullText); }

void SKIVLoggerXmlGenBase::writePointer(std::string_view name, const void* pointer) {
    if (!pointer) return writeNull(name);
    writeHex(name, reinterpret_cast<uintptr_t>(pointer), 16);
}

void SKIVLoggerXmlGenBase::writeUnsigned(std::string_view name, uint64_t value) {
    element(name, kDecimalRoom, [&](char* out) { return decimalInto(out, value); });
}

void SKIVLoggerXmlGenBase::writeSigned(std::string_view name, int64_t value) {
    element(name, kDecimalRoom, [&](char* out) { return signedInto(out, value); });
}

void SKIVLoggerXmlGenBase::writeOptionalUnsigned(std::string_view name, const uint32_t* value) {
    if (!value) return writeNull(name);
    writeUnsigned(name, *value);
}

void SKIVLoggerXmlGenBase::writeOptionalUnsigned64(std::string_view name, const uint64_t* value) {
    if (!value) return writeNull(name);
    writeUnsigned(name, *value);
}

void SKIVLoggerXmlGenBase::writeHex(std::string_view name, uint64_t value, unsigned digits) {
    element(name, hexRoom(digits), [&](char* out) { return hexInto(out, value, digits); });
}

void SKIVLoggerXmlGenBase::writeOptionalHex(std::string_view name, const uint64_t* value,
                                            unsigned digits) {
    if (!value) return writeNull(name);
    writeHex(name, *value, digits);
}

void SKIVLoggerXmlGenBase::writeBool(std::string_view name, bool value) {
    valueElement(name, value ? "true" : "false");
}

void SKIVLoggerXmlGenBase::writeOptionalBool(std::string_view name, const bool* value) {
    if (!value) return writeNull(name);
    writeBool(name, *value);
}

void SKIVLoggerXmlGenBase::writeString(std::string_view name, std::string_view text) {
    element(name, escapedRoom(text), [&](char* out) { return escapedInto(out, text); });
}

void SKIVLoggerXmlGenBase::writeCString(std::string_view name, const char* text, size_t maxLength) {
    if (!text) return writeNull(name);
    writeString(name, std::string_view(text, strnlen(text, maxLength)));
}

void SKIVLoggerXmlGenBase::writeOptionalString(std::string_view name, const std::string* text) {
    if (!text) return writeNull(name);
    writeString(name, *text);
}

void SKIVLoggerXmlGenBase::writeChar(std::string_view name, char c) {
    writeString(name, std::string_view(&c, 1));
}

void SKIVLoggerXmlGenBase::writeOptionalChar(std::string_view name, const char* c) {
    if (!c) return writeNull(name);
    writeChar(name, *c);
}

void SKIVLoggerXmlGenBase::writeBits5(std::string_view name, uint32_t value) {
    char text[5];
    for (int bit = 4; bit >= 0; --bit) text[4 - bit] = (value >> bit) & 1 ? '1' : '0';
    valueElement(name, std::string_view(text, 5));
}

void SKIVLoggerXmlGenBase::writeOptionalBits5(std::string_view name, const uint64_t* value) {
    if (!value) return writeNull(name);
    writeBits5(name, static_cast<uint32_t>(*value));
}

void SKIVLoggerXmlGenBase::writeBytes16(std::string_view name, const uint8_t* bytes) {
    static const char digits[] = "0123456789abcdef";
    char text[36];
    size_t n = 0;
    for (int i = 15; i >= 0; --i) {
        text[n++] = digits[bytes[i] >> 4];
        text[n++] = digits[bytes[i] & 15];
        if (i % 4 == 0) text[n++] = ' ';
    }
    valueElement(name, std::string_view(text, n));
}

// --- Arrays ---

void SKIVLoggerXmlGenBase::writeBoolArray(std::string_view name, const bool* values,
                                          uint32_t count) {
    openStruct(name);
    if (!values)
        writeNull("bool_array");
    else
        for (uint32_t i = 0; i < count; ++i) writeBool("bool_array", values[i]);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeCharArray(std::string_view name, const char* chars,
                                          uint32_t count) {
    openStruct(name);
    if (!chars)
        writeNull("string");
    else
        for (uint32_t i = 0; i < count; ++i) writeChar(name, chars[i]);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeUnsigned32Array(std::string_view name, const uint32_t* values,
                                                uint32_t count, bool hex) {
    openStruct(name);
    if (!values)
        writeNull(name);
    else
        for (uint32_t i = 0; i < count; ++i)
            hex ? writeHex("value", values[i], 8) : writeUnsigned("value", values[i]);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeUnsigned64Array(std::string_view name, const uint64_t* values,
                                                uint32_t count, bool hex) {
    openStruct(name);
    if (!values)
        writeNull("int");
    else
        for (uint32_t i = 0; i < count; ++i)
            hex ? writeHex("int", values[i], 16) : writeUnsigned("int", values[i]);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeByteArray(std::string_view name, const uint8_t* values,
                                          uint32_t count, bool hex) {
    openStruct(name);
    if (!values)
        writeNull(name);
    else
        for (uint32_t i = 0; i < count; ++i)
            hex ? writeHex("value", values[i], 2) : writeUnsigned("value", values[i]);
    closeStruct(name);
}

}  // namespace SKIV2Logger
