// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace tolva {

class File;

// One entry of the queue directory, by number: which of its files are there.
struct QueueEntry {
    int64_t number = 0;
    bool hasText = false;     // N.txt
    bool hasControl = false;  // N.wrk
    bool hasLock = false;     // N.lck
    bool hasError = false;    // N.err

    // Both files, no lock: the writer is done and nobody is delivering it.
    bool IsComplete() const { return hasText && hasControl && !hasLock; }
};

// The entries of directory in number order; nullopt when it cannot be read.
std::optional<std::vector<QueueEntry>> ListQueueEntries(const std::string& directory);

std::string EntryPath(const std::string& directory, int64_t number, const char* extension);

// The control file N.wrk: destination host, sender, then one recipient a line.
struct ControlFile {
    std::string host;
    std::string sender;
    std::vector<std::string> recipients;
};
// The lines of text, CR LF or LF ended; empty lines after the sender are skipped.
ControlFile ParseControlFile(const std::string& text);

// The envelope sender of a queued message: the address of its From line (header: the start
// of the text, its header at least), else the control file's sender with the profile's
// DomainName added to a host without one. Never a text the transport could take as an option.
std::string EnvelopeSender(const std::string& header, const std::string& controlSender);

// The queued text at path with LF line ends, in an unnamed file of directory (or in memory
// where the directory cannot hold one), converted a piece at a time; not open on failure
// (LastError() EPERM for a file that is not ours).
File LfCopyOf(const std::string& path, const std::string& directory);

// Reads a small regular file of the queue without following a link or waiting on a FIFO. With
// ownOnly, only a file of the effective user is read (EPERM otherwise).
bool ReadQueueFile(const std::string& path, std::string& contents, bool ownOnly = false);
// The Message-Id of the queued message at path, as its header has it; empty when it has none.
std::string MessageIdOf(const std::string& path);
// Whether the two queued texts hold the very same bytes (both ours, regular files).
bool SameQueueText(const std::string& path, const std::string& otherPath);
// The owner of path when it is there and is not the effective user.
std::optional<unsigned> ForeignOwner(const std::string& path);
// The modification time of path, or nullopt.
std::optional<std::time_t> ModificationTime(const std::string& path);

}  // namespace tolva
