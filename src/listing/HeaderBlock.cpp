// SPDX-License-Identifier: GPL-3.0-or-later
#include "listing/HeaderBlock.h"

#include <algorithm>
#include <cctype>

namespace tolva {

namespace {

// Matches a line whose name, compared regardless of case, is name (given in lower case), followed
// at once by a colon, so a blank before the colon does not match. The first letter is checked by
// OR-ing 0x20 before the loop, which turns most other lines away cheaply.
bool IsField(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':' || (line[0] | 0x20) != name[0]) {
        return false;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) {
            return false;
        }
    }
    return true;
}

// Strips blanks and tabs from both ends, and a carriage return from the end only, so a CRLF line's
// value ends without its \r.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Every <id> of a field, in order.
std::vector<std::string> Ids(std::string_view value) {
    // Each '<' starts a search for the next '>'. Empty <> pairs are skipped, and a '<' with no '>'
    // after it ends the scan. The next search starts after the '>', so a second '<' inside
    // brackets stays in the id: "<a<b>" gives "a<b".
    std::vector<std::string> ids;
    for (size_t open = value.find('<'); open != std::string_view::npos;
         open = value.find('<', open + 1)) {
        const size_t close = value.find('>', open + 1);
        if (close == std::string_view::npos) {
            break;
        }
        if (close > open + 1) {
            ids.emplace_back(value.substr(open + 1, close - open - 1));
        }
        open = close;
    }
    return ids;
}

}  // namespace

// Header lines are gathered one whole field at a time: a wanted line starts line, its folded
// continuation lines are appended to it, and apply runs when the next field starts or the block
// ends. Message-ID, In-Reply-To and References each take the last such field seen, while Subject
// keeps only the first.
ThreadFields ParseThreadFields(std::string_view bytes) {
    ThreadFields fields;
    std::vector<std::string> references;
    std::vector<std::string> inReplyTo;
    // The header lines wanted, each with its continuation lines joined by a blank.
    std::string line;
    bool wanted = false;
    const auto apply = [&] {
        if (IsField(line, "message-id")) {
            // substr skips the name and its colon: 10 letters plus ':' for message-id, 11 plus ':'
            // for in-reply-to, 10 plus ':' for references and 7 plus ':' for subject.
            const std::vector<std::string> ids = Ids(std::string_view(line).substr(11));
            if (!ids.empty()) {
                fields.messageId = ids.front();
            }
        } else if (IsField(line, "in-reply-to")) {
            inReplyTo = Ids(std::string_view(line).substr(12));
        } else if (IsField(line, "references")) {
            references = Ids(std::string_view(line).substr(11));
        } else if (IsField(line, "subject") && !fields.hasSubject) {
            fields.subject = Trim(std::string_view(line).substr(8));
            fields.hasSubject = true;
        }
    };
    // Dispatches on the first letter, folded by OR 0x20, so most lines cost one comparison. text
    // is never empty here, because an empty line ends the loop first.
    const auto isWanted = [](std::string_view text) {
        switch (text[0] | 0x20) {
            case 'm':
                return IsField(text, "message-id");
            case 'i':
                return IsField(text, "in-reply-to");
            case 'r':
                return IsField(text, "references");
            case 's':
                return IsField(text, "subject");
            default:
                return false;
        }
    };
    size_t pos = bytes.find('\n');  // the separator line is no header
    // With no line end at all, there are no header lines to read.
    pos = pos == std::string_view::npos ? bytes.size() : pos + 1;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        if (end == std::string_view::npos) {
            end = bytes.size();
        }
        std::string_view text = bytes.substr(pos, end - pos);
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
        }
        pos = end + 1;
        // The first empty line ends the header block; what follows is body.
        if (text.empty()) {
            break;
        }
        // A line starting with a blank or tab continues the field before it. Continuations of
        // fields that are not wanted are dropped.
        if (text.front() == ' ' || text.front() == '\t') {
            if (wanted) {
                line += ' ';
                line += Trim(text);
            }
            continue;
        }
        // A new field begins, so the wanted one before it is complete.
        if (wanted) {
            apply();
        }
        wanted = isWanted(text);
        if (wanted) {
            line.assign(text);
        }
    }
    // The last field is applied here, since no later line started after it.
    if (wanted) {
        apply();
    }
    // The direct parent first: In-Reply-To names it, else the last reference.
    for (const std::string& id : inReplyTo) {
        fields.parents.push_back(id);
    }
    // Example: In-Reply-To <c> and References <a> <b> <c> give parents c, b, a. A reference that
    // is already listed is not added again.
    for (auto it = references.rbegin(); it != references.rend(); ++it) {
        if (std::find(fields.parents.begin(), fields.parents.end(), *it) == fields.parents.end()) {
            fields.parents.push_back(*it);
        }
    }
    return fields;
}

MessageBytesReader::MessageBytesReader(std::string path, const FileIdentity& scanned)
    : m_path(std::move(path)), m_scanned(scanned) {}

// The file is opened once per reader and checked against the scanned identity. A failure is
// remembered, so every later read returns nullopt without trying again.
bool MessageBytesReader::EnsureOpen() {
    if (m_file.IsOpen() || m_failed) {
        return !m_failed;
    }
    m_file = File::OpenRead(m_path);
    FileIdentity now;
    // A file replaced or cut short no longer holds the records' messages where they were.
    m_failed = !m_file.IsOpen() || !m_file.Identity(now) || !now.SameFile(m_scanned) ||
               now.size < m_scanned.size;
    return !m_failed;
}

namespace {

// Where the header block ends: just after the line end that the empty line follows.
size_t HeaderEnd(std::string_view bytes) {
    // Example: in "From x\nA: b\n\nbody", the '\n' after "A: b" is followed by another '\n', so
    // the index just past it is returned. The block thus ends with the last header line's line
    // end. An empty CRLF line ("\n\r\n") is matched too. The result is npos when the bytes hold no
    // empty line.
    for (size_t lf = bytes.find('\n'); lf != std::string_view::npos;
         lf = bytes.find('\n', lf + 1)) {
        if (lf + 1 < bytes.size() &&
            (bytes[lf + 1] == '\n' ||
             (bytes[lf + 1] == '\r' && lf + 2 < bytes.size() && bytes[lf + 2] == '\n'))) {
            return lf + 1;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::optional<std::string_view> MessageBytesReader::HeaderBlock(const MailMsg& msg) {
    if (!EnsureOpen()) {
        return std::nullopt;
    }
    constexpr uint64_t kLimit = 256 * 1024;
    const uint64_t limit = std::min<uint64_t>(msg.size, kLimit);
    // Most header blocks fit the first read; a long one is read again, larger.
    for (uint64_t want = std::min<uint64_t>(limit, 2048);; want = std::min(limit, want * 4)) {
        m_buffer.resize(want);
        const int64_t got =
            m_file.ReadSomeAt(static_cast<int64_t>(msg.offset), m_buffer.data(), want);
        // A message begins with its "From " line. Anything else means the file no longer holds a
        // message at this offset.
        if (got <= 0 || m_buffer.compare(0, 5, "From ") != 0) {
            return std::nullopt;
        }
        m_buffer.resize(static_cast<size_t>(got));
        if (const size_t end = HeaderEnd(m_buffer); end != std::string_view::npos) {
            return std::string_view(m_buffer).substr(0, end);
        }
        // No empty line was found yet. The bytes read are returned as the block once the limit is
        // reached, or once a read came back short at the file's end.
        if (want >= limit || static_cast<uint64_t>(got) < want) {
            return std::string_view(m_buffer);
        }
    }
}

void MessageBytesReader::Reserve(uint64_t n) {
    // Grown, never cleared: the bytes are read over whatever was there.
    if (m_wholeCapacity < n) {
        // Doubling keeps repeated growth rare: asking for 1.5 MiB with a capacity of 1 MiB gives 2
        // MiB. The old bytes are dropped, which is why Held sets m_heldSize to 0 before calling
        // this.
        m_wholeCapacity = std::max<uint64_t>(n, m_wholeCapacity * 2);
        m_whole.reset(new char[m_wholeCapacity]);
    }
}

std::optional<std::string_view> MessageBytesReader::Whole(const MailMsg& msg) {
    // Forgetting the held range makes Held read msg alone: with want equal to msg.size, the size
    // it picks is exactly msg.size.
    m_heldSize = 0;
    return Held(msg, msg.size);
}

std::optional<std::string_view> MessageBytesReader::WholeInOrder(const MailMsg& msg) {
    return Held(msg, kReadAhead);
}

std::optional<std::string_view> MessageBytesReader::Held(const MailMsg& msg, uint64_t want) {
    if (!EnsureOpen()) {
        return std::nullopt;
    }
    // Example: take msg at offset 0, 500 bytes long, in a 10 MiB file, with want at 1 MiB. One
    // read takes 1 MiB. A following msg at offset 500, 700 bytes long, lies inside the held range
    // and is served with no read.
    if (msg.offset < m_heldStart || msg.offset + msg.size > m_heldStart + m_heldSize) {
        // The scanned file reaches at least this far (EnsureOpen saw it no shorter).
        const uint64_t left = m_scanned.size > msg.offset ? m_scanned.size - msg.offset : 0;
        // At least the whole message is read, even when the scanned size leaves fewer bytes after
        // its offset.
        uint64_t size = std::max(msg.size, std::min(left, want));
        m_heldSize = 0;
        Reserve(size);
        if (!m_file.ReadAt(static_cast<int64_t>(msg.offset), m_whole.get(), size)) {
            // Cut short since: the message alone may still be there.
            if (size == msg.size ||
                !m_file.ReadAt(static_cast<int64_t>(msg.offset), m_whole.get(), msg.size)) {
                return std::nullopt;
            }
            size = msg.size;
        }
        m_heldStart = msg.offset;
        m_heldSize = size;
    }
    // msg.offset is at least m_heldStart here, so the difference is the message's place within
    // m_whole.
    const std::string_view bytes(m_whole.get() + (msg.offset - m_heldStart), msg.size);
    if (!bytes.starts_with("From ")) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace tolva
