// SPDX-License-Identifier: GPL-3.0-or-later
#include "listing/MailFolderCounts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "mailstore/MailFileScanner.h"
#include "platform/File.h"

namespace tolva {

namespace {

// Deep enough for any folder tree people keep mail in; a loop of bind mounts ends here.
constexpr int kFolderDepth = 6;
// Walk stops adding paths once this many have been found.
constexpr size_t kMostFiles = 5000;

// Names starting with a dot, or ending in .lock or ~, are rejected before any file is opened. A
// link to a regular file is followed and judged by its target's first five bytes. An empty file
// counts as a mail file, while a file of one to four bytes does not.
bool LooksLikeMailFile(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name.front() == '.' || name.ends_with(".lock") || name.ends_with("~")) {
        return false;
    }
    File file = File::OpenRegularRead(path.string(), File::Links::Follow);
    if (!file.IsOpen()) {
        return false;
    }
    char head[5] = {};
    const int64_t got = file.Read(head, sizeof head);
    return got == 0 || (got == 5 && std::string_view(head, 5) == "From ");
}

void Walk(const std::filesystem::path& folder, int depth, std::vector<std::string>& found) {
    std::error_code error;
    // An error opening or stepping through a folder quietly ends its listing, and the paths found
    // so far are kept.
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator() && found.size() < kMostFiles;
         it.increment(error)) {
        const std::filesystem::path& path = it->path();
        if (path.filename().string().starts_with('.')) {
            continue;
        }
        std::error_code kindError;
        // Links to folders are not followed: they may lead anywhere, or round.
        if (it->is_directory(kindError) && !it->is_symlink(kindError)) {
            // Depth is 0 at the top folder and subfolders are entered only while it is below
            // kFolderDepth, so files down to kFolderDepth levels below the top are found.
            if (depth < kFolderDepth) {
                Walk(path, depth + 1, found);
            }
        } else if (it->is_regular_file(kindError) && LooksLikeMailFile(path)) {
            found.push_back(path.string());
        }
    }
}

}  // namespace

std::vector<std::string> FindMailFiles(const std::string& folder) {
    std::vector<std::string> found;
    if (!folder.empty()) {
        Walk(std::filesystem::path(folder), 0, found);
    }
    // Sorting by path bytes makes the result's order independent of the order in which the
    // directory lists its entries.
    std::sort(found.begin(), found.end());
    return found;
}

MailFolderCounts::MailFolderCounts(std::string cachePath) : m_cachePath(std::move(cachePath)) {
    Load();
}

// A missing or unreadable cache leaves m_entries empty, so every file is read on its first Count.
void MailFolderCounts::Load() {
    if (m_cachePath.empty()) {
        return;
    }
    File file = File::OpenPrivate(m_cachePath);
    if (!file.IsOpen()) {
        return;
    }
    std::string text;
    char buffer[65536];
    for (int64_t got; (got = file.Read(buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(got));
    }
    // One line a file: size, time, inode, messages, unread, a tab, the path.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            continue;
        }
        Entry entry;
        std::istringstream numbers(line.substr(0, tab));
        // A line whose five numbers do not all parse is skipped. A path seen twice keeps its last
        // line. The path is everything after the first tab, blanks included.
        if (numbers >> entry.size >> entry.mtimeNs >> entry.inode >> entry.counts.messages >>
            entry.counts.unread) {
            m_entries[line.substr(tab + 1)] = entry;
        }
    }
}

bool MailFolderCounts::Count(const std::string& path, MailCounts& counts) {
    struct stat info {};
    // stat follows links, so the size, time and inode are those of the file the scanner opens.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    const int64_t mtimeNs =
        static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    const auto found = m_entries.find(path);
    // All three must match: a file replaced under the same name has a different inode, and one
    // appended to has a different size and time.
    if (found != m_entries.end() && found->second.size == static_cast<uint64_t>(info.st_size) &&
        found->second.mtimeNs == mtimeNs && found->second.inode == info.st_ino) {
        // used marks the entry for Save to keep.
        found->second.used = true;
        counts = found->second.counts;
        return true;
    }
    MailFileScanner scanner;
    if (!scanner.Open(path)) {
        return false;
    }
    // A delivery under way: its lock is not waited for, the count follows once it is done.
    const bool locked = scanner.LockForScan(std::chrono::milliseconds(0));
    // The scan goes ahead whether or not the lock was had. locked only decides below whether the
    // result is remembered.
    const std::unique_ptr<MessageArray> messages = scanner.Scan();
    scanner.Close();
    ++m_filesRead;
    if (!messages) {
        return false;
    }
    counts.messages = messages->messages.size();
    counts.unread =
        static_cast<size_t>(std::count_if(messages->messages.begin(), messages->messages.end(),
                                          [](const MailMsg& msg) { return !msg.isRead; }));
    const FileIdentity& scanned = scanner.ScannedIdentity();
    // What was counted while another program wrote is counted again next time.
    if (locked && scanned.size == static_cast<uint64_t>(info.st_size)) {
        Entry& entry = m_entries[path];
        entry = {.size = scanned.size,
                 .mtimeNs = scanned.mtimeSeconds * 1000000000 + scanned.mtimeNanoseconds,
                 .inode = scanned.inode,
                 .counts = counts,
                 .used = true};
        m_changed = true;
    }
    return true;
}

bool MailFolderCounts::Save() {
    if (m_cachePath.empty()) {
        return true;
    }
    // Files no longer listed are forgotten.
    const size_t before = m_entries.size();
    std::erase_if(m_entries, [](const auto& entry) { return !entry.second.used; });
    // Nothing is written when no entry changed and none was dropped.
    if (!m_changed && before == m_entries.size()) {
        return true;
    }
    std::string text;
    for (const auto& [path, entry] : m_entries) {
        // A path holding a line end would split its line on loading, so such files are left out of
        // the cache and are read again each time.
        if (path.find('\n') != std::string::npos) {
            continue;
        }
        text += std::to_string(entry.size) + ' ' + std::to_string(entry.mtimeNs) + ' ' +
                std::to_string(entry.inode) + ' ' + std::to_string(entry.counts.messages) + ' ' +
                std::to_string(entry.counts.unread) + '\t' + path + '\n';
    }
    // The process id in the name keeps two processes that save at once from sharing a temporary.
    // Any leftover of that name is removed so the exclusive create can succeed.
    const std::string temporary = m_cachePath + ".new" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    File file = File::CreateExclusive(temporary, 0600);
    if (!file.IsOpen()) {
        return false;
    }
    // The temporary is renamed to the cache path only after all its text was written. On failure
    // it is removed and m_changed stays set, so the next Save tries again.
    if (!file.WriteAll(text) || !RenameFile(temporary, m_cachePath)) {
        ::unlink(temporary.c_str());
        return false;
    }
    m_changed = false;
    return true;
}

}  // namespace tolva
