#include "host/FilePaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

constexpr char kSep = '/';

// Every separator-delimited name of `directory` fits the name limit.
bool namesFit(const std::string& directory) {
    size_t start = 0;
    while (start < directory.size()) {
        size_t cut = directory.find(kSep, start);
        if (cut == std::string::npos) cut = directory.size();
        if (cut - start > FilePath::kMaxNameLength) return false;
        start = cut + 1;
    }
    return true;
}

bool currentDirectory(std::string& out) {
    std::vector<char> buf(4096);
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) {
            out = buf.data();
            return true;
        }
        if (errno != ERANGE) return false;
        buf.resize(buf.size() * 2);
    }
}

}  // namespace

FilePath::FilePath(const std::string& text) : text_(text) { decompose(); }

void FilePath::decompose() {
    components_.clear();
    drive_.clear();
    root_.clear();
    driveRoot_.clear();
    directory_.clear();
    stem_.clear();
    filename_.clear();
    extension_.clear();
    if (text_.empty()) return;

    const size_t lastSep = text_.rfind(kSep);
    std::string directory = lastSep == std::string::npos ? "" : text_.substr(0, lastSep + 1);
    std::string name = lastSep == std::string::npos ? text_ : text_.substr(lastSep + 1);
    const size_t dot = name.rfind('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    if (directory.size() > kMaxDirectoryLength || !namesFit(directory) ||
        stem.size() > kMaxNameLength || extension.size() > kMaxNameLength)
        return;

    if (!directory.empty() && directory[0] == kSep) root_ = pathSeparator;
    driveRoot_ = drive_ + root_;
    stem_ = std::move(stem);
    extension_ = std::move(extension);
    directory_ = std::move(directory);
    filename_ = stem_ + extension_;

    // From the back: the file name (empty when the text ends in a separator), then each
    // directory name in front of the ones already placed, then the root.
    components_.push_front(filename_);
    std::string rest = directory_;
    while (!rest.empty()) {
        rest.pop_back();  // the trailing separator
        if (rest.empty()) break;
        const size_t sep = rest.rfind(kSep);
        components_.push_front(sep == std::string::npos ? rest : rest.substr(sep + 1));
        rest.erase(sep == std::string::npos ? 0 : sep + 1);
    }
    if (!root_.empty()) components_.push_front(root_);
    if (!drive_.empty()) components_.push_front(drive_);
}

FilePath& FilePath::append(const FilePath& other) {
    if (other.isAbsolute()) {
        *this = other;
        return *this;
    }
    // Joining onto an empty path must not turn the other path into an absolute one, and a
    // path that already ends in the separator needs no second one.
    if (text_.empty())
        text_ = other.text_;
    else if (text_.back() == kSep)
        text_ += other.text_;
    else
        text_ += pathSeparator + other.text_;
    decompose();
    return *this;
}

std::ostream& operator<<(std::ostream& out, const FilePath& path) {
    return out << '"' << path.text() << '"';
}

std::string fullPathName(const std::string& path) {
    if (path.empty()) return {};
    std::string joined;
    if (path[0] == kSep) {
        joined = path;
    } else {
        if (!currentDirectory(joined)) return {};
        joined += kSep;
        joined += path;
    }
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= joined.size()) {
        size_t cut = joined.find(kSep, start);
        if (cut == std::string::npos) cut = joined.size();
        std::string name = joined.substr(start, cut - start);
        if (name == "..") {
            if (!names.empty()) names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(std::move(name));
        }
        start = cut + 1;
    }
    std::string out;
    for (const auto& name : names) out += kSep + name;
    if (out.empty()) return pathSeparator;
    // Keep a trailing separator (a name given as a directory stays one).
    if (joined.back() == kSep) out += kSep;
    return out;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ensureDirectory(const std::string& path) {
    if (isDirectory(path)) return true;
    if (isRegularFile(path)) return false;
    return ::mkdir(path.c_str(), 0777) == 0;
}

std::string makeDirectories(const std::string& base, const std::string& relative) {
    FilePath basePath(base);
    const FilePath relativePath(relative);
    if (!basePath.isAbsolute() || relativePath.isAbsolute()) return {};
    if (relativePath.components().empty()) return {};
    for (const auto& component : relativePath) {
        basePath.append(FilePath(component));
        if (!ensureDirectory(basePath.text())) return {};
    }
    return fullPathName(basePath.text());
}
