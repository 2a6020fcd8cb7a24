#pragma once
// A loaded shared library with symbol lookup (Orvi plug-ins resolve "orviInitPlugin" here).
#include <string>

namespace orvi {
namespace r0master {

class OrviSharedLibrary {
  public:
    // Throws OrviErrorExceptionString (E_error_loading_dso) when the library cannot be loaded.
    explicit OrviSharedLibrary(const std::string& path);
    ~OrviSharedLibrary();
    OrviSharedLibrary(const OrviSharedLibrary&) = delete;
    OrviSharedLibrary& operator=(const OrviSharedLibrary&) = delete;

    bool isLoaded() const { return handle_ != nullptr; }
    // The symbol's address; null when no library is held or the host gives no reason.
    // A failed lookup with a reason throws OrviInternalError.
    void* getSymbol(const std::string& name);

  private:
    void* handle_ = nullptr;
};

}  // namespace r0master
}  // namespace orvi
