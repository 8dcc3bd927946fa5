// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tolva {

TempDir::TempDir(const std::string& base) {
    const char* tmp = std::getenv("TMPDIR");
    // base takes precedence, then a non-empty TMPDIR, then /tmp.
    std::string parent = !base.empty() ? base : tmp && *tmp ? tmp : "/tmp";
    std::string pattern = parent + "/tolvamail-test-XXXXXX";
    // mkdtemp fills in the XXXXXX in place. Without a directory no test can go on, so the process
    // aborts.
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Owner rwx is added back on the directory itself first, so a test that took away its
    // permissions does not stop remove_all. Errors are ignored in both steps.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& contents) const {
    std::string path = File(name);
    // A temporary ofstream is flushed and closed at the end of this statement, so the file is
    // complete when its path is returned.
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

std::string TempDir::Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A file that cannot be opened reads as an empty string.
    out << in.rdbuf();
    return out.str();
}

TempProfile::TempProfile() {
    // Whether the variable existed is kept apart from its value, so the destructor can tell unset
    // from set to empty.
    const char* previous = std::getenv("TOLVAMAIL_HOME");
    m_hadPrevious = previous != nullptr;
    m_previous = previous ? previous : "";
    ::setenv("TOLVAMAIL_HOME", m_dir.Path().c_str(), 1);
}

TempProfile::~TempProfile() {
    if (m_hadPrevious) {
        ::setenv("TOLVAMAIL_HOME", m_previous.c_str(), 1);
    } else {
        ::unsetenv("TOLVAMAIL_HOME");
    }
}

}  // namespace tolva
