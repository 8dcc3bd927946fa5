// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestEnvironment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace tolva {

namespace {

// Made on first use: a global string would be initialised again after the early call.
std::string& Root() {
    static std::string root;
    return root;
}
pid_t g_owner = 0;

void RemoveRoot() {
    // A forked child that calls exit() must not take the folders from its parent.
    if (::getpid() != g_owner) {
        return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(Root(), ignored);
}

}  // namespace

const std::string& TestEnvironmentRoot() {
    return Root();
}

void IsolateFromUserFiles() {
    std::string& root = Root();
    if (!root.empty()) {
        return;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/tolvamail-test-env-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("tolvamail tests: no folder for HOME");
        std::abort();
    }
    root = pattern;
    g_owner = ::getpid();
    std::atexit(RemoveRoot);
    const struct {
        const char* variable;
        const char* folder;
    } folders[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "config"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_STATE_HOME", "state"},
        {"XDG_CACHE_HOME", "cache"},
        {"XDG_RUNTIME_DIR", "runtime"},
    };
    for (const auto& f : folders) {
        const std::string path = root + "/" + f.folder;
        ::mkdir(path.c_str(), 0700);
        ::setenv(f.variable, path.c_str(), 1);
    }
    ::unsetenv("TOLVAMAIL_HOME");
    ::unsetenv("MAIL");
}

}  // namespace tolva
