// SPDX-License-Identifier: GPL-3.0-or-later
#include "outgoing/HeaderComposer.h"

#include <sys/random.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "outgoing/ComposeCore.h"
#include "outgoing/EncodedWords.h"
#include "outgoing/MessageBody.h"
#include "outgoing/OwnAddress.h"
#include "outgoing/Recipients.h"
#include "settings/ProfileSettings.h"

namespace tolva::HeaderComposer {

namespace {

// Indexed by tm_wday (0 is Sunday) and tm_mon (0 is January) in DateText.
const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A recipient line, with the names of those in field: "To: a@h,\r\n\tAnn <b@k>\r\n".
std::string RecipientLines(const char* field, const ToList& toList, RecipientField which) {
    std::string lines;
    for (const ToEntry& entry : toList) {
        if (entry.field != which) {
            continue;
        }
        // The first entry of the field brings the "To: " prefix; each later one follows a comma on
        // a line begun with a tab, which folds the header. A field with no entries yields an empty
        // string, so no empty line is written.
        lines += lines.empty() ? std::string(field) + ": " : ",\r\n\t";
        lines += MailboxText(entry.name, entry.Address());
    }
    return lines.empty() ? lines : lines + "\r\n";
}

// A reply address as typed, with a display name beyond ASCII as encoded words before the
// address in brackets; what cannot be split that way stays as typed.
std::string ReplyToValue(const std::string& replyTo) {
    // An all-ASCII value goes out unchanged, with its commas and quoting as typed.
    if (IsAscii(replyTo)) {
        return replyTo;
    }
    std::string value;
    for (const std::string& piece : SplitRecipients(replyTo)) {
        const std::string address = BareAddress(piece);
        const size_t open = piece.find('<');
        std::string part = piece;
        // Rewritten only when the piece has bytes beyond ASCII, its address is ASCII and it has a
        // '<'; every other piece stays as typed.
        if (!IsAscii(piece) && IsAscii(address) && open != std::string::npos) {
            std::string name = piece.substr(0, open);
            // Drops blanks before the '<'. For an all-blank name, npos + 1 wraps to 0 and the name
            // becomes empty.
            name.erase(name.find_last_not_of(" \t") + 1);
            // Strips surrounding quotes, because encoded words may not stand inside a quoted
            // string.
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
                name = name.substr(1, name.size() - 2);
            }
            part = EncodeWords(name) + " <" + address + ">";
        }
        value += (value.empty() ? "" : ", ") + part;
    }
    return value;
}

// "References: " and the ids, folded between ids before a line passes 78 characters.
std::string ReferencesLine(std::string_view references) {
    std::string line = "References:";
    size_t lineLength = line.size();
    size_t pos = 0;
    while (pos < references.size()) {
        const size_t start = references.find_first_not_of(' ', pos);
        if (start == std::string_view::npos) {
            break;
        }
        // find gives npos for the last id; min clamps that to the end of the text.
        const size_t end = std::min(references.find(' ', start), references.size());
        const std::string_view id = references.substr(start, end - start);
        // The first id always stays on the "References:" line whatever its length, because
        // lineLength is 11 until then. Example: at 70 characters, a 10-character id gives 70 + 1 +
        // 10 = 81 > 78, so it moves to a new line. Its leading space is the folding blank.
        if (lineLength > 12 && lineLength + 1 + id.size() > 78) {
            line += "\r\n";
            lineLength = 0;
        }
        line += " ";
        line += id;
        lineLength += 1 + id.size();
        pos = end;
    }
    return line + "\r\n";
}

}  // namespace

std::string MessageId(int32_t sequenceNumber, std::time_t now, uint64_t random,
                      std::string_view domain) {
    char text[64];
    // Sequence number, seconds and 16 hex digits of the random bits fit the 64-byte buffer with
    // room to spare. The domain is appended after the buffer, so its length is not bounded by it.
    std::snprintf(text, sizeof text, "<%ld.%lld.%016llx@", static_cast<long>(sequenceNumber),
                  static_cast<long long>(now), static_cast<unsigned long long>(random));
    return text + std::string(domain.empty() ? "localhost" : domain) + ">";
}

uint64_t RandomBits() {
    uint64_t bits = 0;
    // getrandom may fail or return fewer bytes; only a full 8-byte read is used, anything else
    // takes the fallback.
    if (::getrandom(&bits, sizeof bits, 0) == static_cast<ssize_t>(sizeof bits)) {
        return bits;
    }
    // Without the random source, the clock and the process still keep ids apart here.
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    // The ticks are multiplied by an odd 64-bit constant to spread them over all bits, then the
    // pid is XORed in; * binds before ^.
    return static_cast<uint64_t>(ticks) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(::getpid());
}

std::string DateText(std::time_t time) {
    struct tm local = {};
    // localtime_r fails only for a time it cannot represent; the Date line then has an empty
    // value.
    if (::localtime_r(&time, &local) == nullptr) {
        return {};
    }
    // tm_gmtoff is seconds east of UTC. Turned into minutes, then split into sign, hours and
    // minutes: -19800 s gives -330 min, printed "-0530"; 3600 s prints "+0100".
    long offset = local.tm_gmtoff / 60;
    char sign = offset < 0 ? '-' : '+';
    offset = std::labs(offset);
    char text[80];
    // %.2d pads the day to two digits ("05"); % 7 and % 12 keep the table indexes in range.
    std::snprintf(text, sizeof text, "%s, %.2d %s %d %02d:%02d:%02d %c%02ld%02ld",
                  kWeekdays[local.tm_wday % 7], local.tm_mday, kMonths[local.tm_mon % 12],
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, sign,
                  offset / 60, offset % 60);
    return text;
}

std::string MailboxText(std::string_view name, std::string_view address) {
    if (name.empty()) {
        return std::string(address);
    }
    // A name beyond ASCII goes as encoded words without quotes. An ASCII name is always quoted,
    // with a backslash before '"' and '\'. For example, Ann "Al" Lee becomes "Ann \"Al\" Lee"
    // <a@x>.
    if (!IsAscii(name)) {
        return EncodeWords(name) + " <" + std::string(address) + ">";
    }
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\" <" + std::string(address) + ">";
}

std::string HeaderBlock(const std::string& messageId, const ToList& toList, std::time_t now,
                        std::string_view body, std::string_view boundary) {
    std::string block = "Date: " + DateText(now) + "\r\n";
    block += "Message-Id: " + messageId + "\r\n";
    block +=
        "From: " + MailboxText(ProfileSettings::ReadSetting("FullName"), OwnAddress()) + "\r\n";
    block += RecipientLines("To", toList, RecipientField::To);
    block += RecipientLines("Cc", toList, RecipientField::Cc);
    block += "Reply-To: " + ReplyToValue(toList.replyTo) + "\r\n";
    if (!toList.inReplyTo.empty()) {
        block += "In-Reply-To: " + toList.inReplyTo + "\r\n";
    }
    if (!toList.references.empty()) {
        block += ReferencesLine(toList.references);
    }
    block += UnstructuredField("Subject", toList.subject);
    if (!boundary.empty()) {
        block += "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" +
                 std::string(boundary) + "\"\r\n";
        // With a boundary, no body encoding is chosen here; OutgoingMessage writes the text part's
        // own Content-Type inside the first part.
        return block + "\r\n";
    }
    BodyEncoding encoding = ChooseBodyEncoding(body);
    // A plain body under a subject beyond ASCII is labelled 8bit, so the MIME lines and the
    // charset are written. The body bytes themselves are unchanged.
    if (encoding == BodyEncoding::Plain && !IsAscii(toList.subject)) {
        encoding = BodyEncoding::EightBit;  // as it always went: the reader learns the charset
    }
    if (encoding != BodyEncoding::Plain) {
        block += "MIME-Version: 1.0\r\n" + TextPartLines(encoding);
    }
    return block + "\r\n";
}

size_t InsertHeader(ComposeCore& window, std::time_t now) {
    // Read before the block goes in, so the encoding is chosen from the user's text alone.
    const std::string body = window.Text().Text();
    // A fresh RandomBits on every call gives each send its own Message-Id.
    const std::string messageId = MessageId(window.sequenceNumber, now, RandomBits(), OwnDomain());
    return InsertHeader(window, HeaderBlock(messageId, window.toList, now, body));
}

size_t InsertHeader(ComposeCore& window, const std::string& block) {
    TextBuffer& text = window.Text();
    const size_t before = text.Length();
    // An empty selection at offset 0 makes Insert put the block before everything and replace
    // nothing.
    text.SetSelection(0, 0);
    text.Insert(block);
    // Measured in the buffer, which may hold the text in an encoding of its own.
    return text.Length() - before;
}

}  // namespace tolva::HeaderComposer
