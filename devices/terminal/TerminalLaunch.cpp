#include "devices/terminal/TerminalLaunch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace terminal {

std::vector<std::string> splitCommand(const std::string& command) {
    std::vector<std::string> out;
    std::string current;
    bool inArgument = false, quoted = false;
    for (char c : command) {
        if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inArgument) out.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            current.push_back(c);
            inArgument = true;
        }
    }
    if (inArgument) out.push_back(current);
    return out;
}

bool replaceFirst(std::vector<std::string>& arguments, const std::string& key,
                  const std::string& value) {
    for (std::string& argument : arguments) {
        const size_t at = argument.find(key);
        if (at == std::string::npos) continue;
        argument.replace(at, key.size(), value);
        return true;
    }
    return false;
}

bool runDetached(const std::vector<std::string>& arguments, int* error, ProgramEnded ended) {
    int ignored = 0;
    if (!error) error = &ignored;
    *error = ENOENT;
    if (arguments.empty() || arguments[0].empty()) return false;
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if ((*error = posix_spawn_file_actions_init(&actions)) != 0) return false;
    if ((*error = posix_spawnattr_init(&attributes)) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    // A process group of its own: a Ctrl-C typed at the simulation's console reaches only the
    // foreground group, not the terminal window. (Not a session of its own: on a loaded host a
    // new session's scheduling group held the start back by tens of seconds.) Its signals as a
    // fresh program has them: the calling thread may block some (the console watcher takes
    // SIGINT, SIGQUIT and SIGTERM by sigwait), which the program would inherit.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // The C library reports a failed exec here (its child tells the parent before it ends), so
    // a program that is not there is an error now, not an exit status later.
    *error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (*error != 0) return false;
    // The simulation never waits for the program; a thread of its own collects its end. (Should
    // no thread be had, the program stays uncollected until the simulation ends.)
    try {
        std::thread([pid, ended = std::move(ended)] {
            int status = 0;
            pid_t got;
            while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
            }
            if (got == pid && ended) ended(status);
        }).detach();
    } catch (const std::system_error&) {
    }
    return true;
}

}  // namespace terminal
