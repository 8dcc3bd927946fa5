// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReferenceScan.h"

#include <cstdint>
#include <utility>

namespace tolva {

namespace {

// pos is the offset of the next unread byte, which ReferenceScan takes as the start offset of each
// line.
struct Reader {
    std::string_view file;
    size_t pos = 0;

    // One line without CRs, its first 1023 characters kept; false when the file ends before
    // its LF. letter: offset of character 8, when there is one.
    bool ReadLine(std::string& line, uint64_t& letter) {
        line.clear();
        while (pos < file.size()) {
            char c = file[pos++];
            if (c == '\n') {
                return true;
            }
            if (c == '\r') {
                continue;
            }
            // Characters past 1023 are read but dropped. letter is only updated by a line that
            // keeps a 9th character. For "Status: RO\n" at offset 100, that character is the R at
            // 108, so letter becomes 108; a CR is skipped and does not count toward the 8.
            if (line.size() < 1023) {
                if (line.size() == 8) {
                    letter = pos - 1;
                }
                line += c;
            }
        }
        return false;
    }
};

// The numbers pick a case in Apply. 1, 5 and 8 still match and end the search, but they set no
// field.
const std::pair<const char*, int> kKeywords[] = {
    {"Status: ", 0},     {"Received: ", 1}, {"From: ", 2},     {"To: ", 3},     {"Date: ", 4},
    {"Message-Id: ", 5}, {"Subject: ", 6},  {"Reply-To: ", 7}, {"Sender: ", 8},
};

void Apply(MsgFields& msg, const std::string& line, uint64_t letter) {
    for (const auto& [keyword, kind] : kKeywords) {
        std::string_view k(keyword);
        // Matching is case-sensitive, and the line must be longer than the keyword, so "Subject: "
        // with nothing after it matches nothing. This also ensures rest[0] exists.
        if (k.size() >= line.size() || line.compare(0, k.size(), k) != 0) {
            continue;
        }
        std::string rest = line.substr(k.size());
        switch (kind) {
            case 0:
                // Once set, isRead stays set across repeated Status lines. The line is longer than
                // the 8 characters of "Status: ", so letter was set by this very line; with the
                // message at 100 and the R at 108, statusOffset is 8.
                msg.isRead = msg.isRead || rest[0] == 'R';
                msg.statusOffset = letter - msg.offset;
                break;
            case 2:
                msg.from = rest;
                break;
            case 3:
                msg.to = rest;
                break;
            case 4:
                msg.date = rest;
                break;
            case 6:
                msg.subject = rest;
                break;
            case 7:
                msg.replyTo = rest;
                break;
        }
        // Only the first keyword that matches is applied to a line.
        return;
    }
}

}  // namespace

std::vector<MailMsg> ReferenceScan(std::string_view file) {
    std::vector<MsgFields> messages;
    Reader reader{file};
    std::string line;
    uint64_t letter = 0;
    for (;;) {
        uint64_t start = reader.pos;
        if (!reader.ReadLine(line, letter)) {
            break;
        }
        // Only a line beginning "From " starts a message. Lines before the first one are skipped,
        // and lines after a header are body until the next "From " line.
        if (line.compare(0, 5, "From ") != 0) {
            continue;
        }
        if (!messages.empty()) {
            // The previous message ends where this separator line starts.
            messages.back().size = start - messages.back().offset;
        }
        messages.emplace_back().offset = start;
        bool headerEnded = false;
        while (!headerEnded) {
            if (!reader.ReadLine(line, letter)) {
                break;
            }
            // An empty line, counted after CRs are dropped, ends the header.
            headerEnded = line.empty();
            if (!headerEnded) {
                Apply(messages.back(), line, letter);
            }
        }
        // The file ended inside a header without a final LF, so that last partial line is not
        // applied. The message's size still runs to the end below.
        if (!headerEnded) {
            break;
        }
    }
    if (!messages.empty()) {
        // The last message runs to the end of the file: a 1000-byte file whose last separator is
        // at 600 gives size 400.
        messages.back().size = file.size() - messages.back().offset;
    }
    return ToRecords(messages);
}

std::string Describe(const MailMsg& msg) {
    return "offset " + std::to_string(msg.offset) + " size " + std::to_string(msg.size) +
           " status " + std::to_string(msg.statusOffset) + (msg.isRead ? " read" : " unread") +
           (msg.isDeleted ? " deleted" : "") + " from[" + std::string(msg.From()) + "] to[" +
           std::string(msg.To()) + "] date[" + std::string(msg.Date()) + "] subject[" +
           std::string(msg.Subject()) + "] replyTo[" + std::string(msg.ReplyTo()) + "]";
}

}  // namespace tolva
