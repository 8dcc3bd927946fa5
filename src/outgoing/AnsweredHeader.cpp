// SPDX-License-Identifier: GPL-3.0-or-later
#include "outgoing/AnsweredHeader.h"

#include <algorithm>
#include <vector>

#include "outgoing/AsciiText.h"
#include "platform/File.h"

namespace tolva {

namespace {

// No header worth reading for a reply is longer; a huge one is read this far.
constexpr uint64_t kHeaderReadLimit = 256 * 1024;

// The value of the field name in the header lines of text, continuation lines joined (their
// line ends taken out) and leading blanks skipped; the last such field counts.
std::string FieldValue(std::string_view text, std::string_view name) {
    std::string value;
    bool inField = false;
    // The first line is skipped whatever it holds.
    size_t pos = text.find('\n');  // the "From " line is no field
    pos = pos == std::string_view::npos ? text.size() : pos + 1;
    while (pos < text.size()) {
        const size_t lf = text.find('\n', pos);
        const size_t end = lf == std::string_view::npos ? text.size() : lf;
        std::string_view line = text.substr(pos, end - pos);
        // The CR is stripped so that CR LF and LF headers read alike.
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        pos = end + 1;
        if (line.empty()) {
            // The first empty line ends the header, so no body line is ever read as a field.
            break;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            // A continuation joins the value only after the wanted field. Any other field line
            // sets inField false, so its continuations are dropped.
            if (inField) {
                value += line;
            }
            continue;
        }
        inField = line.size() > name.size() && line[name.size()] == ':' &&
                  EqualsIgnoringAsciiCase(line.substr(0, name.size()), name);
        if (inField) {
            // A later field with this name replaces the value, so the last one counts.
            value = line.substr(name.size() + 1);
        }
    }
    // Blanks are trimmed after joining. "Subject: Hi" followed by " there" builds " Hi there",
    // which is returned as "Hi there".
    const size_t start = value.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : value.substr(start);
}

// The "<...>" ids of a field, without blanks or control bytes inside, joined by one blank.
std::vector<std::string> MessageIds(std::string_view value) {
    std::vector<std::string> ids;
    size_t pos = 0;
    while ((pos = value.find('<', pos)) != std::string_view::npos) {
        const size_t close = value.find('>', pos);
        if (close == std::string_view::npos) {
            break;
        }
        std::string_view id = value.substr(pos, close + 1 - pos);
        // An id is skipped if it holds a blank, a control byte or a second '<', or has nothing
        // between its brackets.
        const bool clean = id.size() > 2 && std::none_of(id.begin() + 1, id.end() - 1, [](char c) {
                               return static_cast<unsigned char>(c) <= ' ' || c == '<';
                           });
        if (clean) {
            ids.emplace_back(id);
        }
        // After a skipped id the search moves on by one byte. So "<<x>" still yields "<x>", and
        // "<a b> <c@d>" yields only "<c@d>".
        pos = clean ? close + 1 : pos + 1;
    }
    return ids;
}

std::string Joined(const std::vector<std::string>& ids) {
    std::string text;
    for (const std::string& id : ids) {
        text += (text.empty() ? "" : " ") + id;
    }
    return text;
}

}  // namespace

AnsweredHeader AnsweredHeader::Parse(std::string_view storedBytes) {
    AnsweredHeader header;
    header.from = FieldValue(storedBytes, "From");
    header.subject = FieldValue(storedBytes, "Subject");
    const std::vector<std::string> id = MessageIds(FieldValue(storedBytes, "Message-Id"));
    // Only the first id of Message-Id is kept.
    header.messageId = id.empty() ? std::string() : id.front();
    header.references = Joined(MessageIds(FieldValue(storedBytes, "References")));
    header.inReplyTo = Joined(MessageIds(FieldValue(storedBytes, "In-Reply-To")));
    header.date = FieldValue(storedBytes, "Date");
    header.to = FieldValue(storedBytes, "To");
    header.cc = FieldValue(storedBytes, "Cc");
    header.replyTo = FieldValue(storedBytes, "Reply-To");
    return header;
}

std::string AnsweredHeader::ReplyReferences() const {
    if (messageId.empty()) {
        return {};
    }
    std::string thread = references;
    // In-Reply-To is used only when it holds a single id, that is, when it has no blank.
    if (thread.empty() && !inReplyTo.empty() && inReplyTo.find(' ') == std::string::npos) {
        thread = inReplyTo;
    }
    // Example: with no References, In-Reply-To "<p@x>" and Message-Id "<m@x>", the result is
    // "<p@x> <m@x>".
    return thread.empty() ? messageId : thread + " " + messageId;
}

std::string HeaderFieldValue(std::string_view storedBytes, std::string_view name) {
    return FieldValue(storedBytes, name);
}

std::optional<std::string> ReadHeaderAt(const std::string& path, uint64_t offset, uint64_t size) {
    File file = File::OpenReadNonBlocking(path);
    // Only a regular file is read, so a FIFO or device at path gives nullopt.
    if (!file.IsOpen() || !file.IsRegularFile()) {
        return std::nullopt;
    }
    // At most 256 KiB is read, however large the message is.
    std::string bytes(std::min(size, kHeaderReadLimit), '\0');
    // A short read is kept, cut down to the got bytes.
    const int64_t got = file.ReadSomeAt(static_cast<int64_t>(offset), bytes.data(), bytes.size());
    if (got < 0) {
        return std::nullopt;
    }
    bytes.resize(static_cast<size_t>(got));
    // Bytes that do not start with "From " mean offset is not the start of a message.
    if (!bytes.starts_with("From ")) {
        return std::nullopt;
    }
    // The header ends at the first empty line, CR or not.
    for (size_t lf = bytes.find('\n'); lf != std::string::npos; lf = bytes.find('\n', lf + 1)) {
        const size_t next = lf + 1;
        // At next == size both compares fail, so a header that runs to the end of what was read is
        // kept whole.
        if (bytes.compare(next, 1, "\n") == 0 || bytes.compare(next, 2, "\r\n") == 0) {
            // The result ends right after the LF of the last header line. Without an empty line,
            // everything read is kept.
            bytes.resize(next);
            break;
        }
    }
    return bytes;
}

}  // namespace tolva
