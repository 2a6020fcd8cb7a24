// The shared, locked access to the process environment. Every operation holds the one
// process-wide EnvMutex (kept in the process singleton registry), so the executable, the
// libraries loaded into it and their threads never read the environment while another writes.
#pragma once

#include <exception>
#include <string>

namespace tq {

class EnVarNotPresent : public std::exception {
  public:
    static constexpr const char* kWhat = "environment variable not present";
    const char* what() const noexcept override { return kWhat; }
};

}  // namespace tq

class QNEnvironmentVariables {
  public:
    // The value of `name`; throws tq::EnVarNotPresent when it is not set.
    static std::string get_env(const char* name);
    // Copies the value into `out` and answers true when `name` is set (an empty value gives an
    // empty text); leaves `out` unchanged otherwise. Takes the EnvMutex only when `lock` is set:
    // the singleton registry reads its own variable before the EnvMutex can exist.
    static bool try_get_env(const char* name, std::string& out, bool lock = true);
    static bool is_env_present(const char* name);
    // Sets `name`; an empty value is refused (false, nothing changed).
    static bool set_env_nonempty(const char* name, const char* value);
    // Removes `name`; true when the variable is absent afterwards.
    static bool unset_env(const char* name);

    static std::string get_env(const std::string& name) { return get_env(name.c_str()); }
    static bool try_get_env(const std::string& name, std::string& out, bool lock = true) {
        return try_get_env(name.c_str(), out, lock);
    }
    static bool is_env_present(const std::string& name) { return is_env_present(name.c_str()); }
    static bool set_env_nonempty(const std::string& name, const std::string& value) {
        return set_env_nonempty(name.c_str(), value.c_str());
    }
    static bool unset_env(const std::string& name) { return unset_env(name.c_str()); }
};
