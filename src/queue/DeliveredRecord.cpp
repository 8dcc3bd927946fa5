// SPDX-License-Identifier: GPL-3.0-or-later
#include "queue/DeliveredRecord.h"

#include <sys/stat.h>

#include <cerrno>
#include <sstream>

#include "platform/File.h"
#include "platform/PrivateFolder.h"

namespace tolva::DeliveredRecord {

namespace {

std::string RecordPath() {
    return PrivateFolderPath() + "/queue-delivered";
}

// Five decimal numbers with blanks between and a line end after. For example, device 8, inode 42,
// size 100, time 7 s and 9 ns give "8 42 100 7 9\n". A rewritten or replaced text file changes at
// least one number and so no longer matches.
std::string Line(const Identity& identity) {
    return std::to_string(identity.device) + " " + std::to_string(identity.inode) + " " +
           std::to_string(identity.size) + " " + std::to_string(identity.seconds) + " " +
           std::to_string(identity.nanoseconds) + "\n";
}

// The whole record is read in 64 KiB pieces. A file that is missing or cannot be opened reads as
// empty, meaning no entries are recorded.
std::string Lines() {
    std::string contents;
    File file = File::OpenPrivate(RecordPath());
    char buffer[65536];
    int64_t n;
    while (file.IsOpen() && (n = file.Read(buffer, sizeof buffer)) > 0) {
        contents.append(buffer, static_cast<size_t>(n));
    }
    return contents;
}

bool HasLine(const std::string& lines, const std::string& line) {
    // The "\n" put in front lets the first line match, and a match must begin at a line start.
    // Since line ends in "\n", "8 42 ..." cannot match inside "18 42 ...". The line's own end
    // stops a prefix of a longer line from matching.
    return ("\n" + lines).find("\n" + line) != std::string::npos;
}

}  // namespace

std::optional<Identity> IdentityOf(const std::string& textPath) {
    struct stat status;
    // lstat describes a symbolic link itself, not its target; a missing file gives nullopt.
    if (::lstat(textPath.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return Identity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                    static_cast<int64_t>(status.st_size), status.st_mtim.tv_sec,
                    status.st_mtim.tv_nsec};
}

bool Contains(const Identity& identity) {
    return HasLine(Lines(), Line(identity));
}

bool Add(const Identity& identity) {
    const std::string folder = PrivateFolderPath();
    // The private folder is checked before reading, so a record that cannot be stored reports
    // false.
    if (!PrivateFolderReady(folder)) {
        return false;
    }
    const std::string lines = Lines();
    // A duplicate is not written again and counts as kept.
    if (HasLine(lines, Line(identity))) {
        return true;
    }
    // The whole record, old lines plus the new one, replaces the file, private to the user.
    return ReplaceFileAtomically(RecordPath(), lines + Line(identity), 0600);
}

void Remove(const Identity& identity) {
    std::string lines = Lines();
    // Because of the leading "\n", the offset of the match in the prefixed text is where the line
    // begins in lines. For example, lines "a\nb\n" with "b\n" gives 2.
    const size_t at = ("\n" + lines).find("\n" + Line(identity));
    // When the line is absent or the folder is not ready, the record stays as it was.
    if (at != std::string::npos && PrivateFolderReady(PrivateFolderPath())) {
        lines.erase(at, Line(identity).size());
        (void)ReplaceFileAtomically(RecordPath(), lines, 0600);
    }
}

}  // namespace tolva::DeliveredRecord
