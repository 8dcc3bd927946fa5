// SPDX-License-Identifier: GPL-3.0-or-later
#include "queue/QueueEntry.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include <sys/mman.h>

#include "platform/File.h"
#include "settings/ProfileSettings.h"

namespace tolva {

namespace {

// "123.wrk" → 123 and ".wrk"; false for any other name (sequence.seq, temporary files).
bool SplitEntryName(const char* name, int64_t& number, std::string& extension) {
    // The name must be one to 18 digits, then a dot and exactly three more characters; 18 digits
    // keep the number below the int64_t limit. "1.tar.gz" fails because the first dot leaves
    // ".tar.gz", seven characters.
    const char* dot = std::strchr(name, '.');
    if (!dot || dot == name || dot - name > 18 || std::strlen(dot) != 4) {
        return false;
    }
    // Digits are read left to right, so "0123.txt" gives 123, the same number as "123.txt".
    number = 0;
    for (const char* p = name; p != dot; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        number = number * 10 + (*p - '0');
    }
    extension = dot;
    return true;
}

}  // namespace

std::string EntryPath(const std::string& directory, int64_t number, const char* extension) {
    return directory + "/" + std::to_string(number) + extension;
}

// A missing or unreadable directory gives nullopt. An empty queue gives an empty list.
std::optional<std::vector<QueueEntry>> ListQueueEntries(const std::string& directory) {
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) {
        return std::nullopt;
    }
    // Files are keyed by number, so the four files of one entry merge into one QueueEntry, and the
    // list comes out in ascending number order whatever order readdir uses.
    std::map<int64_t, QueueEntry> entries;
    while (dirent* item = ::readdir(dir)) {
        int64_t number;
        std::string extension;
        if (!SplitEntryName(item->d_name, number, extension)) {
            continue;
        }
        // Any name that passes SplitEntryName makes a map slot, even one with an unknown extension
        // such as ".tmp". Slots without a flag are dropped below.
        QueueEntry& entry = entries[number];
        entry.number = number;
        if (extension == ".txt") {
            entry.hasText = true;
        } else if (extension == ".wrk") {
            entry.hasControl = true;
        } else if (extension == ".lck") {
            entry.hasLock = true;
        } else if (extension == ".err") {
            entry.hasError = true;
        }
    }
    ::closedir(dir);
    std::vector<QueueEntry> list;
    for (const auto& [number, entry] : entries) {
        // An entry with only an N.err, or only unknown files, is not listed.
        if (entry.hasText || entry.hasControl || entry.hasLock) {
            list.push_back(entry);
        }
    }
    return list;
}

ControlFile ParseControlFile(const std::string& text) {
    ControlFile control;
    size_t start = 0;
    for (int line = 0; start < text.size(); ++line) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string value = text.substr(start, end - start);
        if (!value.empty() && value.back() == '\r') {
            value.pop_back();
        }
        start = end + 1;
        if (line == 0) {
            control.host = value;
        } else if (line == 1) {
            control.sender = value;
        } else if (!value.empty()) {
            control.recipients.push_back(value);
        }
    }
    return control;
}

namespace {

// Only spaces and tabs are trimmed. A text of nothing but those gives an empty string.
std::string Trimmed(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) {
        return {};
    }
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// The value of the first header field named name (with its colon), unfolded.
std::string HeaderField(const std::string& header, std::string_view name) {
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find('\n', start);
        if (end == std::string::npos) {
            end = header.size();
        }
        std::string line = header.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // An empty line ends the header, so a matching line in the body is never taken.
        if (line.empty()) {
            break;
        }
        // The name is matched case-insensitively as a prefix of the line, colon included, so
        // "message-id:" matches "Message-Id:".
        if (line.size() >= name.size() &&
            strncasecmp(line.c_str(), name.data(), name.size()) == 0) {
            std::string value = line.substr(name.size());
            // Continuation lines that start with a space or tab are appended with that whitespace
            // kept. Callers trim the result.
            for (start = end + 1;
                 start < header.size() && (header[start] == ' ' || header[start] == '\t');) {
                end = std::min(header.find('\n', start), header.size());
                value += header.substr(start, end - start);
                if (!value.empty() && value.back() == '\r') {
                    value.pop_back();
                }
                start = end + 1;
            }
            return value;
        }
        start = end + 1;
    }
    return {};
}

bool IsPlainAddress(const std::string& address) {
    // A leading '-' is refused so that the transport cannot read the address as an option, and an
    // address without '@' is refused as well.
    if (address.empty() || address.front() == '-' || address.find('@') == std::string::npos) {
        return false;
    }
    for (char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte >= 0x7f ||
            std::string_view("<>()\",;\\").find(c) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string EnvelopeSender(const std::string& header, const std::string& controlSender) {
    const std::string from = HeaderField(header, "From:");
    const size_t open = from.rfind('<');
    const size_t close = from.rfind('>');
    std::string address = open != std::string::npos && close != std::string::npos && close > open
                              ? from.substr(open + 1, close - open - 1)
                              : Trimmed(from);
    if (IsPlainAddress(address)) {
        return address;
    }
    address = controlSender;
    const size_t at = address.find('@');
    std::string domain = ProfileSettings::ReadSetting("DomainName");
    if (!domain.empty() && domain.front() == '.') {
        domain.erase(0, 1);
    }
    if (at != std::string::npos && address.find('.', at) == std::string::npos && !domain.empty()) {
        address += "." + domain;
    }
    return address;
}

namespace {

// Opens a regular file of the queue, and only when it is ours: an entry someone else put there
// would be sent in our name.
File OpenQueueFile(const std::string& path, bool ownOnly) {
    File file = File::OpenRegularRead(path, File::Links::Refuse);
    struct stat status;
    // fstat on the opened descriptor checks the owner of the very file that was opened, not of
    // whatever the path names by then.
    if (file.IsOpen() && ownOnly &&
        (::fstat(file.Fd(), &status) != 0 || status.st_uid != ::geteuid())) {
        SetLastError(EPERM);
        return File();
    }
    return file;
}

}  // namespace

std::optional<unsigned> ForeignOwner(const std::string& path) {
    struct stat status;
    // lstat reports the owner of a link itself. A path that does not exist gives nullopt, as does
    // one that belongs to us.
    if (::lstat(path.c_str(), &status) != 0 || status.st_uid == ::geteuid()) {
        return std::nullopt;
    }
    return status.st_uid;
}

File LfCopyOf(const std::string& path, const std::string& directory) {
    File source = OpenQueueFile(path, true);
    if (!source.IsOpen()) {
        // Passes on the EPERM that OpenQueueFile set, so the caller can tell a foreign file apart
        // from a read error.
        errno = LastError();
        return File();
    }
    File copy(::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!copy.IsOpen()) {
        // Used when the directory's filesystem cannot create an unnamed O_TMPFILE file.
        copy = File(::memfd_create("message", MFD_CLOEXEC));
    }
    if (!copy.IsOpen()) {
        return File();
    }
    source.AdviseSequential();
    std::string buffer(1 << 20, '\0');
    std::string out;
    bool pendingCr = false;  // a CR at the end of the last piece: an LF may follow
    int64_t n;
    while ((n = source.Read(buffer.data(), buffer.size())) > 0) {
        out.clear();
        for (int64_t i = 0; i < n; ++i) {
            const char c = buffer[static_cast<size_t>(i)];
            // CR LF becomes LF, and a lone CR is kept. A CR that ends one 1 MiB piece is held back
            // until the next byte shows whether an LF follows.
            if (pendingCr && c != '\n') {
                out += '\r';
            }
            pendingCr = c == '\r';
            if (!pendingCr) {
                out += c;
            }
        }
        if (!copy.WriteAll(out)) {
            return File();
        }
    }
    // A read error fails the copy. A CR left pending at the very end is written as it stands.
    if (n < 0 || (pendingCr && !copy.WriteAll(std::string("\r")))) {
        return File();
    }
    return copy;
}

std::string MessageIdOf(const std::string& path) {
    File file = OpenQueueFile(path, true);
    std::string head(65536, '\0');
    // Only the first 64 KiB are searched, so a header longer than that may show no Message-Id. A
    // file that cannot be opened, or a read error, gives an empty result.
    const int64_t n = file.IsOpen() ? file.ReadSomeAt(0, head.data(), head.size()) : 0;
    head.resize(static_cast<size_t>(std::max<int64_t>(n, 0)));
    return Trimmed(HeaderField(head, "Message-Id:"));
}

bool SameQueueText(const std::string& path, const std::string& otherPath) {
    File one = OpenQueueFile(path, true);
    File other = OpenQueueFile(otherPath, true);
    // Files of different sizes are unequal without reading them.
    if (!one.IsOpen() || !other.IsOpen() || one.Size() != other.Size()) {
        return false;
    }
    std::string a(1 << 20, '\0'), b(1 << 20, '\0');
    for (int64_t offset = 0;;) {
        const int64_t n = one.ReadSomeAt(offset, a.data(), a.size());
        // Both files are read at the same offset. Any difference in the byte count read ends the
        // comparison as false.
        if (n < 0 || other.ReadSomeAt(offset, b.data(), b.size()) != n) {
            return false;
        }
        // Both files reached their end together, with every piece equal.
        if (n == 0) {
            return true;
        }
        if (std::memcmp(a.data(), b.data(), static_cast<size_t>(n)) != 0) {
            return false;
        }
        offset += n;
    }
}

bool ReadQueueFile(const std::string& path, std::string& contents, bool ownOnly) {
    File file = OpenQueueFile(path, ownOnly);
    if (!file.IsOpen()) {
        errno = LastError();
        return false;
    }
    contents.clear();
    char buffer[65536];
    int64_t n;
    while ((n = file.Read(buffer, sizeof buffer)) > 0) {
        contents.append(buffer, static_cast<size_t>(n));
    }
    // True only when reading reached the end of the file. On a read error it is false, and
    // contents hold what was read before the error.
    return n == 0;
}

std::optional<std::time_t> ModificationTime(const std::string& path) {
    struct stat status;
    // The time is taken from the link itself when path is a symbolic link.
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return status.st_mtime;
}

}  // namespace tolva
