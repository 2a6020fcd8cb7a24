#include "remote/skiv/PortmapDatabase.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <random>
#include <sstream>

#include "framework/tq/component/HostServices.h"
#include "host/EnvironmentVariables.h"

namespace {

constexpr const char* kUser = "Unknown";
constexpr const char* kSimulatorType = "hvsim";
constexpr const char* kPathVariable = "HOVRAPATH";
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr const char* kRootOpen = "<portmap>";
constexpr const char* kRootClose = "</portmap>";
constexpr const char* kSimulationClose = " </simulation>";

void warn(const std::string& path, const std::string& what) {
    std::cerr << "PortmapDatabase: port-map file " << path << ": " << what << std::endl;
}

std::string errorText(const char* operation, int error) {
    return std::string(operation) + ": " + std::strerror(error);
}

std::string currentDirectory() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size())) return buffer.data();
        if (errno != ERANGE || buffer.size() > (1u << 20)) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

int systemHostName(char* buffer, size_t size) { return gethostname(buffer, size); }

// One element of the file as read: its lines as they stand, and the two attributes that decide
// whether it stays.
struct Element {
    std::vector<std::string> lines;
    std::string pid;
    std::string hostname;
};

// Reads `name="value"` pairs in the given order from `text` at `pos`; values hold neither '"'
// nor '<' (the writer escapes them).
bool readAttributes(const std::string& text, size_t& pos, std::initializer_list<const char*> names,
                    std::vector<std::string>& values) {
    for (const char* name : names) {
        const std::string head = std::string(" ") + name + "=\"";
        if (text.compare(pos, head.size(), head) != 0) return false;
        pos += head.size();
        const size_t end = text.find('"', pos);
        if (end == std::string::npos) return false;
        std::string value = text.substr(pos, end - pos);
        if (value.find('<') != std::string::npos) return false;
        values.push_back(std::move(value));
        pos = end + 1;
    }
    return true;
}

bool allDigits(const std::string& text) {
    if (text.empty() || text.size() > 10) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The elements of a file of our form; false when the text is not of it.
bool parseFile(const std::string& text, std::vector<Element>& elements) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (text.empty() || text.back() != '\n') return false;
    if (lines.size() < 3 || lines[0] != kDeclaration || lines[1] != kRootOpen ||
        lines.back() != kRootClose)
        return false;
    size_t i = 2;
    while (i + 1 < lines.size()) {
        const std::string& head = lines[i];
        const std::string open = " <simulation";
        if (head.compare(0, open.size(), open) != 0) return false;
        size_t pos = open.size();
        std::vector<std::string> values;
        if (!readAttributes(head, pos,
                            {"pid", "hostname", "workingdirectory", "user", "starttime",
                             "simulatortype", "port"},
                            values) ||
            head.substr(pos) != ">" || !allDigits(values[0]))
            return false;
        Element element;
        element.pid = values[0];
        element.hostname = values[1];
        element.lines.push_back(head);
        for (++i; i + 1 < lines.size() && lines[i] != kSimulationClose; ++i) {
            const std::string& target = lines[i];
            const std::string tag = "  <target";
            if (target.compare(0, tag.size(), tag) != 0) return false;
            size_t at = tag.size();
            std::vector<std::string> attrs;
            if (!readAttributes(target, at, {"id", "type", "port"}, attrs) ||
                target.substr(at) != "/>")
                return false;
            element.lines.push_back(target);
        }
        if (i + 1 >= lines.size()) return false;  // no closing line before the root's end
        element.lines.push_back(lines[i]);
        ++i;
        elements.push_back(std::move(element));
    }
    return i + 1 == lines.size();
}

// Holds the lock file's flock for its lifetime.
class FileLock {
  public:
    explicit FileLock(const std::string& path) {
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            error_ = errorText("open", errno);
            return;
        }
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            error_ = errorText("flock", errno);
            close(fd_);
            fd_ = -1;
            return;
        }
    }
    ~FileLock() {
        if (fd_ >= 0) close(fd_);  // closing releases the lock
    }
    bool held() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

  private:
    int fd_ = -1;
    std::string error_;
};

// Reads the whole file, at most kFileSizeLimit bytes. False with `error` set when it cannot be
// read or is not a plain file of bounded size; a missing file is the empty text.
bool readBounded(const std::string& path, std::string& text, std::string& error) {
    text.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        error = errorText("open", errno);
        return false;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (!ok) error = errorText("fstat", errno);
    if (ok && !S_ISREG(st.st_mode)) {
        error = "not a plain file; left alone";
        ok = false;
    }
    if (ok && static_cast<uint64_t>(st.st_size) > PortmapDatabase::kFileSizeLimit) {
        error = "larger than 1 MiB; left alone";
        ok = false;
    }
    char chunk[8192];
    while (ok) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errorText("read", errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            text.append(chunk, static_cast<size_t>(n));
            if (text.size() > PortmapDatabase::kFileSizeLimit) {
                error = "larger than 1 MiB; left alone";
                ok = false;
            }
        }
    }
    close(fd);
    return ok;
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes `text` to a new file beside `path` and renames it over `path`.
bool replaceFile(const std::string& path, const std::string& text, std::string& error) {
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%u.%08x.tmp", tq::getProcessId(),
                      static_cast<unsigned>(random()));
        const std::string temporary = path + suffix;
        const int fd =
            open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            error = errorText("open", errno);
            return false;
        }
        bool ok = writeAll(fd, text);
        if (!ok) error = errorText("write", errno);
        if (ok && fsync(fd) != 0) {
            error = errorText("fsync", errno);
            ok = false;
        }
        if (close(fd) != 0 && ok) {
            error = errorText("close", errno);
            ok = false;
        }
        if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
            error = errorText("rename", errno);
            ok = false;
        }
        if (!ok) unlink(temporary.c_str());
        return ok;
    }
    error = "no free temporary file name";
    return false;
}

}  // namespace

PortmapDatabase::PortmapDatabase(std::string fileName) : fileName_(std::move(fileName)) {
    pid_ = std::to_string(tq::getProcessId());
    user_ = kUser;
    hostname_ = hostNameFrom(systemHostName);
    simulatortype_ = kSimulatorType;
    workingdirectory_ = currentDirectory();
    starttime_ = startTimeText(static_cast<long long>(std::time(nullptr)));
}

PortmapDatabase::~PortmapDatabase() = default;

void PortmapDatabase::addInstance(PortmapInstance instance) {
    for (auto it = instances_.begin(); it != instances_.end(); ++it) {
        if (it->id == instance.id) {
            instances_.erase(it);
            break;
        }
    }
    instances_.push_back(std::move(instance));
}

std::string PortmapDatabase::fileLocation() const {
    std::string directory;
    if (QNEnvironmentVariables::try_get_env(kPathVariable, directory) && !directory.empty())
        return directory + "/" + fileName_;
    return fileName_;
}

std::string PortmapDatabase::startTimeText(long long secondsSinceEpoch) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t seconds = static_cast<time_t>(secondsSinceEpoch);
    struct tm local;
    if (!localtime_r(&seconds, &local)) return std::string();
    // English names whatever the locale.
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %04d", kDays[local.tm_wday % 7],
                  kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec, local.tm_year + 1900);
    return text;
}

std::string PortmapDatabase::hostNameFrom(HostNameQuery query) {
    char buffer[256] = {};
    if (!query || query(buffer, sizeof buffer - 1) != 0) return std::string();
    return std::string(buffer, strnlen(buffer, kHostNameLimit));
}

std::string PortmapDatabase::escapeXml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    // Line ends and other controls: one element stays one line.
                    char ref[8];
                    std::snprintf(ref, sizeof ref, "&#%u;", c);
                    out += ref;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

bool PortmapDatabase::publish(uint32_t port) {
    if (!update(true, port)) return false;
    published_ = true;
    return true;
}

bool PortmapDatabase::withdraw() {
    if (!published_) return true;
    if (!update(false, 0)) return false;
    published_ = false;
    return true;
}

bool PortmapDatabase::update(bool keepOwn, uint32_t port) {
    const std::string path = fileLocation();
    FileLock lock(path + ".lock");
    if (!lock.held()) {
        warn(path, "cannot lock: " + lock.error());
        return false;
    }
    std::string text, error;
    if (!readBounded(path, text, error)) {
        warn(path, error);
        return false;
    }
    std::vector<Element> elements;
    if (!text.empty() && !parseFile(text, elements)) {
        warn(path, "not a port-map file; left alone");
        return false;
    }

    std::string body;
    const std::string ourHost = escapeXml(hostname_);  // as the attribute holds it
    for (const Element& e : elements) {
        if (e.pid == pid_) continue;  // ours, written again below or gone
        const unsigned long pid = std::stoul(e.pid);
        // Liveness can only be told for processes of this host.
        if (e.hostname == ourHost && tq::processHasEnded(pid > UINT32_MAX ? 0 : pid)) continue;
        for (const std::string& line : e.lines) body += line + "\n";
    }
    if (keepOwn) {
        const std::string live = std::to_string(port);
        body += " <simulation pid=\"" + escapeXml(pid_) + "\" hostname=\"" + escapeXml(hostname_) +
                "\" workingdirectory=\"" + escapeXml(workingdirectory_) + "\" user=\"" +
                escapeXml(user_) + "\" starttime=\"" + escapeXml(starttime_) +
                "\" simulatortype=\"" + escapeXml(simulatortype_) + "\" port=\"" + live + "\">\n";
        for (const PortmapInstance& target : instances_)
            body += "  <target id=\"" + escapeXml(target.id) + "\" type=\"" +
                    escapeXml(target.type) + "\" port=\"" + live + "\"/>\n";
        body += std::string(kSimulationClose) + "\n";
    }

    if (body.empty()) {
        if (text.empty()) return true;
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            warn(path, errorText("unlink", errno));
            return false;
        }
        return true;
    }
    const std::string content =
        std::string(kDeclaration) + "\n" + kRootOpen + "\n" + body + kRootClose + "\n";
    if (content.size() > kFileSizeLimit) {
        warn(path, "would grow beyond 1 MiB; not written");
        return false;
    }
    if (!replaceFile(path, content, error)) {
        warn(path, error);
        return false;
    }
    return true;
}
