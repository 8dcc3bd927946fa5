// SPDX-License-Identifier: GPL-3.0-or-later
#include "outgoing/MessageBody.h"

#include <algorithm>
#include <cstdio>

#include "mime/TextDecoding.h"
#include "outgoing/EncodedWords.h"
#include "platform/File.h"

namespace tolva {

namespace {

constexpr size_t kMaxLine = 998;
constexpr size_t kFoldAt = 78;

std::string Hex(unsigned char byte) {
    char text[4];
    // The 4-byte buffer holds "=XX" in upper-case hex plus its terminator.
    std::snprintf(text, sizeof text, "=%02X", byte);
    return text;
}

// One line without its line end, quoted-printable, with soft breaks before 76 characters.
void QuoteLine(std::string_view line, std::string& out) {
    size_t length = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        const bool last = i + 1 == line.size();
        std::string piece;
        // Printable ASCII other than '=' goes as is. A space or tab goes as is unless it ends the
        // line, where it becomes "=20" or "=09" because trailing blanks can be lost in transport:
        // "a " becomes "a=20".
        if ((byte >= 33 && byte <= 126 && byte != '=') ||
            ((byte == ' ' || byte == '\t') && !last)) {
            piece.assign(1, static_cast<char>(byte));
        } else {
            piece = Hex(byte);
        }
        // A "." alone at the start of a line is left to the transport; "From " is kept whole.
        if (length + piece.size() > 75) {
            out += "=\r\n";
            length = 0;
        }
        out += piece;
        length += piece.size();
    }
}

// Bytes kept literally in an RFC 2231 value; all others become %XX.
bool IsPercentSafe(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool NeedsNoQuoting(std::string_view name) {
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes, DEL, bytes beyond ASCII, quotes and backslashes all need encoding.
        if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\') {
            return false;
        }
    }
    return true;
}

}  // namespace

bool HasLongLine(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        size_t length = end - start;
        // A CR just before an LF is not counted. A line of 999 bytes and CR LF is long; one of 998
        // is not.
        if (length > 0 && text[end - 1] == '\r' && end < text.size()) {
            --length;
        }
        if (length > kMaxLine) {
            return true;
        }
        // Without an LF, end is the text's size, so this step ends the loop.
        start = end + 1;
    }
    return false;
}

BodyEncoding ChooseBodyEncoding(std::string_view body) {
    // A long line wins over bytes beyond ASCII: quoted-printable carries both.
    if (HasLongLine(body)) {
        return BodyEncoding::QuotedPrintable;
    }
    return IsAscii(body) ? BodyEncoding::Plain : BodyEncoding::EightBit;
}

std::string QuotedPrintable(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const bool ended = end != std::string_view::npos;
        if (!ended) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        // Only a CR directly before an LF is dropped. Every ended line gets CR LF, so a bare LF
        // becomes CR LF; a last line without LF gets no line end.
        if (ended && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        QuoteLine(line, out);
        if (ended) {
            out += "\r\n";
        }
        start = end + 1;
    }
    return out;
}

std::string EncodeBody(std::string_view body, BodyEncoding encoding) {
    // Plain and EightBit send the body bytes unchanged.
    return encoding == BodyEncoding::QuotedPrintable ? QuotedPrintable(body) : std::string(body);
}

std::string TextPartLines(BodyEncoding encoding) {
    return std::string("Content-Type: text/plain; charset=utf-8\r\n") +
           "Content-Transfer-Encoding: " +
           (encoding == BodyEncoding::QuotedPrintable ? "quoted-printable"
            : encoding == BodyEncoding::EightBit      ? "8bit"
                                                      : "7bit") +
           "\r\n";
}

std::string UnstructuredField(std::string_view name, std::string_view value) {
    const std::string head = std::string(name) + ": ";
    if (!IsAscii(value)) {
        return head + EncodeWords(value) + "\r\n";
    }
    if (head.size() + value.size() <= kFoldAt) {
        return head + std::string(value) + "\r\n";
    }
    // Folding puts a line end before a blank; the blank stays and begins the next line.
    std::string out = head;
    size_t lineLength = head.size();
    size_t pos = 0;
    while (pos < value.size()) {
        // Searching from pos + 1 makes each word after the first begin with its blank. For the
        // value "aaa bbb" the words are "aaa" and " bbb".
        size_t next = value.find(' ', pos + 1);
        if (next == std::string_view::npos) {
            next = value.size();
        }
        const std::string_view word = value.substr(pos, next - pos);
        // Folds only when the line already holds something past the field name and the word begins
        // with a blank. The first word never moves, and after the fold the blank opens the new
        // line.
        if (lineLength + word.size() > kFoldAt && lineLength > head.size() && word[0] == ' ') {
            out += "\r\n";
            lineLength = 0;
        }
        // A word too long even on its own line (e.g. 1000 characters without a blank) discards the
        // folded text and sends the whole value as encoded words.
        if (lineLength + word.size() > kMaxLine) {
            return head + EncodeWords(value) + "\r\n";
        }
        out += word;
        lineLength += word.size();
        pos = next;
    }
    return out + "\r\n";
}

namespace {

// A parameter: name="value" when the value is short plain ASCII, else RFC 2231 sections of
// percent-encoded UTF-8 (name*0*=utf-8''...), each on a line of its own.
std::string Parameter(const std::string& name, const std::string& value) {
    // Covers short values free of quotes, backslashes, control bytes and bytes beyond ASCII,
    // including the empty value (name="").
    if (NeedsNoQuoting(value) && value.size() < 60) {
        return " " + name + "=\"" + value + "\"";
    }
    std::string encoded;
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsPercentSafe(byte)) {
            encoded += c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", byte);
            encoded += hex;
        }
    }
    std::string text;
    // Sections of at most 60 encoded characters, each on its own folded line. Section 0 carries
    // "utf-8''" (charset, empty language), and every section but the last ends with ';'.
    for (size_t i = 0, section = 0; i < encoded.size(); ++section) {
        size_t take = std::min<size_t>(60, encoded.size() - i);
        // Shortens the section while its cut would fall inside a %XX. With a '%' at index 58, take
        // drops from 60 to 59 and then to 58, so "%C3" goes whole into the next section.
        while (take > 3 && i + take < encoded.size() &&
               (encoded[i + take - 1] == '%' || encoded[i + take - 2] == '%')) {
            --take;  // never part a %XX
        }
        text += "\r\n " + name + "*" + std::to_string(section) +
                "*=" + (section == 0 ? "utf-8''" : "") + encoded.substr(i, take) +
                (i + take < encoded.size() ? ";" : "");
        i += take;
    }
    return text;
}

}  // namespace

std::string AttachmentPartLines(const Attachment& attachment) {
    // An attachment without a type is sent as application/octet-stream.
    const std::string type = attachment.type.empty() ? "application/octet-stream" : attachment.type;
    std::string contentType = "Content-Type: " + type;
    if (!attachment.charset.empty() && type.starts_with("text/")) {
        contentType += "; charset=" + attachment.charset;
    }
    contentType += ";" + Parameter("name", attachment.name) + "\r\n";
    const std::string disposition =
        "Content-Disposition: attachment;" + Parameter("filename", attachment.name) + "\r\n";
    // Only a message/rfc822 with bytes of its own goes unencoded, 7bit or 8bit by its content;
    // files and every other content go base64.
    const bool asIs = !attachment.content.empty() && type == "message/rfc822";
    const std::string encoding = !asIs ? "base64" : IsAscii(attachment.content) ? "7bit" : "8bit";
    return contentType + disposition + "Content-Transfer-Encoding: " + encoding + "\r\n";
}

std::string TextFileCharset(const std::string& path) {
    File file = File::OpenReadNonBlocking(path);
    if (!file.IsOpen() || !file.IsRegularFile()) {
        return {};
    }
    bool ascii = true;
    std::string carried;  // an unfinished UTF-8 sequence at the end of a piece
    std::string piece(1 << 16, '\0');
    for (;;) {
        const int64_t n = file.Read(piece.data(), piece.size());
        if (n < 0) {
            return {};
        }
        if (n == 0) {
            break;
        }
        // Carried bytes lead the new piece, so a sequence split between reads is checked whole.
        std::string bytes = carried + piece.substr(0, static_cast<size_t>(n));
        ascii = ascii && IsAscii(bytes);
        size_t cut = bytes.size();
        // Keep back up to three bytes of a sequence the next piece may finish.
        for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
            const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
            if ((byte & 0xC0) != 0x80) {
                const size_t need = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
                if (need > back) {
                    cut = bytes.size() - back;
                }
                break;
            }
        }
        carried = bytes.substr(cut);
        bytes.resize(cut);
        if (!IsValidUtf8(bytes)) {
            return {};
        }
    }
    if (!carried.empty()) {
        // A sequence still unfinished at the end of the file is not valid UTF-8.
        return {};
    }
    // An empty file reads as "us-ascii".
    return ascii ? "us-ascii" : "utf-8";
}

std::string Base64Lines(std::string_view bytes) {
    // 57 bytes make a line of 76 characters.
    constexpr size_t kBytesPerLine = 57;
    std::string out;
    // 78 characters per full line: 76 of base64 plus CR LF.
    out.reserve(bytes.size() / kBytesPerLine * 78 + 80);
    for (size_t i = 0; i < bytes.size(); i += kBytesPerLine) {
        // Each 57-byte slice gives exactly 76 characters; only the last slice may be shorter and
        // carry '=' padding.
        out += Base64(bytes.substr(i, kBytesPerLine));
        out += "\r\n";
    }
    return out;
}

}  // namespace tolva
