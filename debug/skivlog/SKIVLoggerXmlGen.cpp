// The call log writer: the file, its header and root, call records and the value primitives.
#include "debug/skivlog/SKIVLoggerXmlGen.h"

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

// Whole seconds, ".", six digits of microseconds, " s"; the length written (at most 20).
size_t elapsedChars(uint64_t nanoseconds, char* text) {
    char* end =
        std::to_chars(text, text + 10, static_cast<uint32_t>(nanoseconds / 1000000000u)).ptr;
    uint32_t micros = static_cast<uint32_t>((nanoseconds % 1000000000u) / 1000u);
    *end++ = '.';
    for (int i = 5; i >= 0; --i, micros /= 10) end[i] = static_cast<char>('0' + micros % 10);
    end += 6;
    *end++ = ' ';
    *end++ = 's';
    return static_cast<size_t>(end - text);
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
    char text[40];
    return std::string(text, elapsedChars(nanoseconds, text));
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

void SKIVLoggerXmlGenBase::putName(std::string_view name) {
    if (name.empty()) {
        put(kEmptyName);
        return;
    }
    if (!m_append) {
        put(xmlName(name));
        return;
    }
    // Appended, then mended in place.
    char* out = m_pending.grow(name.size());
    m_cursor += name.size();
    out[0] = kNameTable.first[static_cast<unsigned char>(name[0])];
    for (size_t i = 1; i < name.size(); ++i)
        out[i] = kNameTable.rest[static_cast<unsigned char>(name[i])];
}

void SKIVLoggerXmlGenBase::putEscaped(std::string_view text) {
    size_t i = 0;
    for (; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E || c == '"' || c == '&' || c == '\'' || c == '<' || c == '>')
            break;
    }
    if (i == text.size())
        put(text);
    else
        put(escaped(text));
}

void SKIVLoggerXmlGenBase::putUnsigned(uint64_t value) {
    char text[24];
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    put(std::string_view(text, static_cast<size_t>(end - text)));
}

void SKIVLoggerXmlGenBase::putHex(uint64_t value, unsigned digits) {
    char text[24];
    auto end = std::to_chars(text, text + sizeof text, value, 16).ptr;
    size_t len = static_cast<size_t>(end - text);
    put("0x");
    static const char zeros[] = "0000000000000000";
    while (digits > len) {
        size_t pad = std::min<size_t>(digits - len, 16);
        put(std::string_view(zeros, pad));
        digits -= static_cast<unsigned>(pad);
    }
    put(std::string_view(text, len));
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
        if (m_lastClosing != m_rootClosing) m_provisionalPos = m_cursor - m_rootClosing.size();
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
            m_lastClosing = m_rootClosing;
        } else {
            // The root's end tag follows, so the file parses while the call waits too.
            m_lastClosing.assign("    </");
            m_lastClosing += xmlName(name);
            m_lastClosing += ">\n";
            m_lastClosing += m_rootClosing;
        }
    } else {
        m_lastClosing.clear();
    }
    put(m_lastClosing);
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
        if (m_lastClosing != m_rootClosing) m_provisionalPos = m_cursor - m_rootClosing.size();
        seek(m_provisionalPos);
    }
    if (m_depth > 1) {
        // Closed here once; with the switch on the comment then starts on this end tag.
        writeTag(m_recordName, false, true);
        std::string text =
            "Call " + std::to_string(m_callNumber) + " (\"" + m_recordName + "\") interrupted";
        writeXmlComment(text);
    }
    m_recordName.assign(name.data(), name.size());
    m_callOpen = true;
}

std::string SKIVLoggerXmlGenBase::resumeCall(uint32_t callNumber, std::string_view name) {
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
    writeElapsedTime("return_time", true);
    m_callOpen = false;
    return std::string(name);
}

void SKIVLoggerXmlGenBase::writeElapsedTime(std::string_view name, bool asElement) {
    char text[40];
    std::string_view value(text, elapsedChars(now() - m_startTime, text));
    if (asElement) {
        valueElement(name, value);
    } else {
        indent(false);
        put(" ");
        putName(name);
        put("=\"");
        put(value);
        put("\"");
    }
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
        if (m_lastClosing != m_rootClosing) m_provisionalPos = m_cursor - m_rootClosing.size();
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

void SKIVLoggerXmlGenBase::indentDeep(size_t count) {
    while (count > 0) {
        size_t n = std::min(count, sizeof kSpaces - 1);
        put(std::string_view(kSpaces, n));
        count -= n;
    }
}

void SKIVLoggerXmlGenBase::writeTag(std::string_view name, bool open, bool newline) {
    indent(open);
    put(open ? "<" : "</");
    putName(name);
    put(">");
    if (open)
        ++m_depth;
    else if (m_depth > 0)
        --m_depth;
    if (newline) put("\n");
}

void SKIVLoggerXmlGenBase::writeCloseTag(std::string_view name) {
    put("</");
    putName(name);
    put(">\n");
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
    indent(true);
    ++m_depth;
    put("<");
    putName(name);
    put(" call_num=\"");
    putUnsigned(m_callNumber);
    put("\"\n");
    writeElapsedTime("call_time", false);
    put("\n");
    indent(false);
    put(" threadId=\"");
    putUnsigned(threadId());
    put("\"");
    if (disassemblerAddress != 0) {
        put(" disassembler_address=\"");
        putHex(disassemblerAddress, 16);
        put("\"");
    }
    put(">\n");
}

uint32_t SKIVLoggerXmlGenRunBase::beginCallRecord(std::string_view name) {
    beginCall(name);
    nextCallNumber();
    writeCallStart(name);
    return m_callNumber;
}

// --- Values ---

// The start tag of a value element; the mark finds its name again in what is pending, so that
// the end tag copies it instead of applying the name rule twice.
SKIVLoggerXmlGenBase::ValueMark SKIVLoggerXmlGenBase::openValue(std::string_view name) {
    indent(true);
    put("<");
    ValueMark mark{m_cursor, m_pendingBase};
    putName(name);
    mark.length = static_cast<size_t>(m_cursor - mark.cursor);
    put(">");
    return mark;
}

void SKIVLoggerXmlGenBase::closeValue(const ValueMark& mark, std::string_view name) {
    put("</");
    if (mark.base == m_pendingBase && m_append) {
        size_t from = static_cast<size_t>(mark.cursor - m_pendingBase);
        char* out = m_pending.grow(mark.length);
        memcpy(out, m_pending.at(from), mark.length);
        m_cursor += mark.length;
    } else {
        putName(name);
    }
    put(">\n");
}

void SKIVLoggerXmlGenBase::valueElement(std::string_view name, std::string_view value) {
    ValueMark mark = openValue(name);
    put(value);
    closeValue(mark, name);
}

void SKIVLoggerXmlGenBase::writeNull(std::string_view name) { valueElement(name, kNullText); }

void SKIVLoggerXmlGenBase::writePointer(std::string_view name, const void* pointer) {
    if (!pointer) return writeNull(name);
    valueElement(name, hexText(reinterpret_cast<uintptr_t>(pointer), 16));
}

void SKIVLoggerXmlGenBase::writeUnsigned(std::string_view name, uint64_t value) {
    char text[24];
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    valueElement(name, std::string_view(text, static_cast<size_t>(end - text)));
}

void SKIVLoggerXmlGenBase::writeSigned(std::string_view name, int64_t value) {
    char text[24];
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    valueElement(name, std::string_view(text, static_cast<size_t>(end - text)));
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
    ValueMark mark = openValue(name);
    putHex(value, digits);
    closeValue(mark, name);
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
    ValueMark mark = openValue(name);
    putEscaped(text);
    closeValue(mark, name);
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
