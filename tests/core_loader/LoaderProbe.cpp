// Drives the core-model loader in a process of its own (the loader keeps the library's handle
// for the life of the process). Each argument is a step; each step prints one or more lines:
//   env VALUE | noenv      set or remove TARVEX_DISABLE_VERSIONCHECK (VALUE may be empty)
//   get MODEL              loadCoreModelFactory: "factory" or "error [TEXT]" (\n shown as \n)
//   list                   the last factory's entries, then whether the entry past the end is null
//   inst NAME              instantiate on the last factory: "component" or "error [TEXT]"
//   release                release the last factory: "alive N" (library factories alive)
//   distinct               whether the last two factories are distinct objects
//   makes                  how often the library made a factory
//   handle                 "handle" the first time, then whether coreModelModule() still
//                          answers that handle
//   install FILE           copies FILE beside this program as the library; remove deletes it
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/loader/CoreModelLoader.h"
#include "host/SKIVRecords.h"

namespace {

std::string shown(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

template <class F>
F libraryFunction(const char* name) {
    return reinterpret_cast<F>(getProcAddress(coreModelModule(), name));
}

}  // namespace

extern "C" int sc_main(int argc, char** argv) {
    std::vector<tq::ComponentFactory*> factories;
    ModuleHandle firstHandle = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        const std::string arg = i + 1 < argc ? argv[i + 1] : "";
        try {
            if (step == "env") {
                setenv(coremodelloader::kVersionCheckVariable, arg.c_str(), 1);
                ++i;
            } else if (step == "noenv") {
                unsetenv(coremodelloader::kVersionCheckVariable);
            } else if (step == "get") {
                ++i;
                factories.push_back(loadCoreModelFactory(arg.c_str()));
                std::cout << "factory\n";
            } else if (step == "list") {
                tq::ComponentFactory* f = factories.back();
                std::cout << "count " << f->getTargetInfoCount() << "\n";
                for (uint32_t n = 0; n < f->getTargetInfoCount(); ++n) {
                    const tq::TargetInfoEntry* e = f->getTargetInfo(n);
                    std::cout << "entry '" << e->instanceName << "' "
                              << ksnapi::recordText(e->targetInfo->targetName) << " "
                              << e->parameterCount << " "
                              << (e->parameterCount ? ksnapi::recordText(e->parameters[0].name)
                                                    : std::string("-"))
                              << (f->findTargetInfo(e->instanceName) == e ? " found" : " lost")
                              << "\n";
                }
                std::cout << "past end "
                          << (f->getTargetInfo(f->getTargetInfoCount()) ? "entry" : "null") << "\n";
            } else if (step == "inst") {
                ++i;
                tq::ComponentBase* c = factories.back()->instantiate(arg, nullptr, tq::Params());
                auto marker = libraryFunction<void* (*)()>("testComponentMarker");
                std::cout << (static_cast<void*>(c) == marker() ? "component\n" : "stranger\n");
            } else if (step == "release") {
                factories.back()->release();
                factories.pop_back();
                std::cout << "alive " << libraryFunction<int (*)()>("testFactoriesAlive")() << "\n";
            } else if (step == "distinct") {
                const size_t n = factories.size();
                std::cout << (n >= 2 && factories[n - 1] != factories[n - 2] ? "distinct\n"
                                                                             : "same\n");
            } else if (step == "makes") {
                std::cout << "makes " << libraryFunction<int (*)()>("testMakeCalls")() << "\n";
            } else if (step == "handle") {
                ModuleHandle handle = coreModelModule();
                if (!firstHandle) {
                    firstHandle = handle;
                    std::cout << "handle\n";
                } else {
                    std::cout << (handle == firstHandle ? "same handle\n" : "other handle\n");
                }
            } else if (step == "remove") {
                std::string directory;
                executableDirectory(directory);
                std::cout << (std::remove(
                                  (directory + "/" + coremodellibrary::kLibraryFileName).c_str()) ==
                                      0
                                  ? "removed\n"
                                  : "not removed\n");
            } else if (step == "install") {
                ++i;
                std::string directory;
                executableDirectory(directory);
                std::ifstream in(arg, std::ios::binary);
                std::ofstream out(directory + "/" + coremodellibrary::kLibraryFileName,
                                  std::ios::binary);
                out << in.rdbuf();
                std::cout << (out ? "installed\n" : "not installed\n");
            } else {
                std::cout << "unknown step " << step << "\n";
                return 2;
            }
        } catch (const std::runtime_error& e) {
            std::cout << "error [" << shown(e.what()) << "]\n";
        }
    }
    for (tq::ComponentFactory* f : factories) f->release();
    return 0;
}
