#include "runtime/engine/CheckpointStaging.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vov {

namespace {

const char kSavingMark[] = "saving.";

std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string realPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) return std::string();
    return resolved;
}

void syncDirectory(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    ::close(fd);
}

bool isWithin(const std::string& path, const std::string& directory) {
    if (path == directory) return true;
    const std::string prefix = directory == "/" ? directory : directory + "/";
    return path.compare(0, prefix.size(), prefix) == 0;
}

// Removes the directories "PREFIX<pid>.XXXXXX" in `directory` whose process has ended: what
// saves cut short by SIGKILL or a second Ctrl-C left behind.
void removeStale(const std::string& directory, const std::string& prefix) {
    for (const std::string& name : CheckpointStaging::entriesOf(directory)) {
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
        if (pid <= 0 || end == nullptr || *end != '.') continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        const std::string path = directory + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            CheckpointStaging::removeDirectory(path);
    }
}

std::string pidPart() { return std::to_string(static_cast<long>(getpid())) + "."; }

}  // namespace

CheckpointStaging::CheckpointStaging(std::string target) : m_target(std::move(target)) {}

CheckpointStaging::~CheckpointStaging() {
    if (!m_done && !m_path.empty()) removeDirectory(m_path);
}

bool CheckpointStaging::removeDirectory(const std::string& path) {
    // Plain files only: a save makes nothing else.
    for (const std::string& name : entriesOf(path)) unlink((path + "/" + name).c_str());
    return rmdir(path.c_str()) == 0;
}

std::vector<std::string> CheckpointStaging::entriesOf(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
}

bool CheckpointStaging::begin() {
    m_real = realPath(m_target);
    struct stat target;
    if (m_real.empty() || stat(m_real.c_str(), &target) != 0) {
        m_error = errno;
        return false;
    }
    if (!S_ISDIR(target.st_mode)) {
        m_error = ENOTDIR;
        return false;
    }
    const std::string parent = parentOf(m_real);
    const std::string base = baseOf(m_real);
    struct stat above;
    const std::string cwd = realPath(".");
    // A swap would move a mount point or the working directory: the files go one by one.
    m_beside = m_real != "/" && stat(parent.c_str(), &above) == 0 &&
               above.st_dev == target.st_dev && !(cwd.empty() || isWithin(cwd, m_real));

    const std::string besidePrefix = "." + base + "." + kSavingMark;
    const std::string insidePrefix = std::string(".") + kSavingMark;
    if (m_beside) removeStale(parent, besidePrefix);
    removeStale(m_real, insidePrefix);

    std::string made;
    if (m_beside) {
        std::string name = parent + "/" + besidePrefix + pidPart() + "XXXXXX";
        if (mkdtemp(name.data()) != nullptr)
            made = name;
        else
            m_beside = false;  // a parent the user may not write: inside, then
    }
    if (made.empty()) {
        std::string name = m_real + "/" + insidePrefix + pidPart() + "XXXXXX";
        if (mkdtemp(name.data()) == nullptr) {
            m_error = errno;
            return false;
        }
        made = name;
    }
    m_path = made;
    // The new directory becomes the target: it keeps the target's mode and owner.
    chmod(m_path.c_str(), target.st_mode & 07777);
    if (geteuid() == 0) (void)!chown(m_path.c_str(), target.st_uid, target.st_gid);
    return true;
}

bool CheckpointStaging::commit() {
    if (m_path.empty() || m_done) return m_done;
    // A folder of the user's where a stream file goes stays where it is: the save fails.
    for (const std::string& name : entriesOf(m_path)) {
        struct stat st;
        if (lstat((m_real + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            m_error = EISDIR;
            m_obstruction = m_target + "/" + name;
            return false;
        }
    }
    syncDirectory(m_path);
    return m_beside ? commitBySwap() : commitFileByFile();
}

bool CheckpointStaging::commitBySwap() {
    if (renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, m_real.c_str(), RENAME_EXCHANGE) != 0) {
        // A file system without the swap: one file after the other, then.
        if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return commitFileByFile();
        m_error = errno;
        return false;
    }
    m_done = true;
    // m_path now holds the earlier checkpoint. What this save did not write again stays.
    for (const std::string& name : entriesOf(m_path)) {
        const std::string old = m_path + "/" + name;
        const std::string now = m_real + "/" + name;
        struct stat st;
        if (lstat(now.c_str(), &st) != 0 && errno == ENOENT) {
            rename(old.c_str(), now.c_str());
        } else if (lstat(old.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            // Replaced by this save's stream: a file, or whatever else stood under its name
            // (a FIFO, a link, a socket). No folder can: commit refused those.
            unlink(old.c_str());
        }
    }
    // Left in place when something could not be moved back: nothing of the user's is lost.
    rmdir(m_path.c_str());
    syncDirectory(parentOf(m_real));
    return true;
}

bool CheckpointStaging::commitFileByFile() {
    // Inside the target the new directory would otherwise be moved back into itself.
    const std::string from = m_path;
    for (const std::string& name : entriesOf(from)) {
        const std::string to = m_real + "/" + name;
        if (rename((from + "/" + name).c_str(), to.c_str()) != 0) {
            m_error = errno;
            return false;
        }
    }
    m_done = true;
    rmdir(from.c_str());
    syncDirectory(m_real);
    return true;
}

}  // namespace vov
