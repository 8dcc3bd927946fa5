// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolva {

// The mail files under folder and its subfolders (a few levels down), by path: regular files
// that are empty or start with a "From " line. Hidden files, lock files and links that leave
// the folder are left out.
std::vector<std::string> FindMailFiles(const std::string& folder);

struct MailCounts {
    size_t messages = 0;
    size_t unread = 0;
};

// Message and unread counts of mail files, kept in a small file of the private state folder
// by path, size, modification time and inode, so that only changed files are read again.
class MailFolderCounts {
  public:
    // cachePath: the file the counts are kept in (nothing kept when empty).
    explicit MailFolderCounts(std::string cachePath);

    // The counts of the file at path: remembered ones while its size, time and inode are the
    // same, else read from the file (under a shared lock when it can be had at once). False
    // when the file cannot be read.
    bool Count(const std::string& path, MailCounts& counts);
    // Writes the counts remembered for the files counted since the last Save; false when the
    // file cannot be written (they are then read again next time).
    bool Save();

    // How many files Count read since it was made (the others came from the cache).
    size_t FilesRead() const { return m_filesRead; }

  private:
    struct Entry {
        uint64_t size = 0;
        int64_t mtimeNs = 0;
        uint64_t inode = 0;
        MailCounts counts;
        bool used = false;
    };
    void Load();

    std::string m_cachePath;
    std::unordered_map<std::string, Entry> m_entries;
    size_t m_filesRead = 0;
    bool m_changed = false;
};

}  // namespace tolva
