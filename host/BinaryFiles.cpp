/*
 * Loads a whole regular file into memory, checking its type and size before anything is allocated
 * for it. Both come from the open descriptor, so they describe the file actually read even if the
 * path is replaced meanwhile.
 */
#include "host/BinaryFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

BinaryFileProblem readBinaryFile(const std::string& path, uint64_t maxSize,
                                 std::vector<uint8_t>& out, int* error) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // The other failures leave `error` untouched.
        if (error) *error = errno;
        return BinaryFileProblem::CannotOpen;
    }
    struct stat st {};
    BinaryFileProblem problem = BinaryFileProblem::None;
    if (::fstat(fd, &st) != 0)
        problem = BinaryFileProblem::ReadFailed;
    else if (S_ISDIR(st.st_mode))
        problem = BinaryFileProblem::Directory;
    else if (!S_ISREG(st.st_mode))
        problem = BinaryFileProblem::NotRegular;
    else if (uint64_t(st.st_size) > maxSize)
        problem = BinaryFileProblem::TooLarge;
    if (problem == BinaryFileProblem::None) {
        std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // an error, or a file that shrank as it was read
            done += static_cast<size_t>(n);
        }
        // An empty file succeeds with no bytes (0 == 0). If the file grew after fstat, just the
        // size seen then is returned.
        if (done == bytes.size())
            out.swap(bytes);
        else
            problem = BinaryFileProblem::ReadFailed;
    }
    ::close(fd);
    return problem;
}
