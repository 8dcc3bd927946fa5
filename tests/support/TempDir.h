// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace tolva {

// A fresh directory under $TMPDIR (or /tmp), or under base when given, removed with
// everything in it at scope end.
class TempDir {
  public:
    explicit TempDir(const std::string& base = {});
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    // Writes a file below the directory and returns its path.
    std::string Write(const std::string& name, const std::string& contents) const;
    static std::string Read(const std::string& path);

  private:
    std::string m_path;
};

// Sets TOLVAMAIL_HOME to a fresh directory for the life of the object, so profile reads and
// writes touch only that.
class TempProfile {
  public:
    TempProfile();
    ~TempProfile();
    const TempDir& Dir() const { return m_dir; }
    std::string IniPath() const { return m_dir.File("TOLVASYS.INI"); }

  private:
    TempDir m_dir;
    std::string m_previous;
    bool m_hadPrevious;
};

}  // namespace tolva
