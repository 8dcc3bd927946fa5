// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolva {

// How the text of an outgoing message travels. An ASCII text with short lines goes as it
// always has, without MIME lines; text beyond ASCII as 8bit; any line longer than the 998
// octets a server must take as quoted-printable, which breaks it with soft line ends that the
// reader joins again.
enum class BodyEncoding { Plain, EightBit, QuotedPrintable };
BodyEncoding ChooseBodyEncoding(std::string_view body);

// True when a line of text (CR LF or LF ended) is longer than 998 octets.
bool HasLongLine(std::string_view text);

// text, CR LF ended, as quoted-printable with CR LF line ends and lines of at most 76.
std::string QuotedPrintable(std::string_view text);

// The body as the encoding sends it.
std::string EncodeBody(std::string_view body, BodyEncoding encoding);

// "Content-Type: text/plain; charset=utf-8" and its transfer encoding, CR LF ended.
std::string TextPartLines(BodyEncoding encoding);

// "Subject: value" (or any unstructured field) folded at blanks so that lines stay within 78
// characters where a blank allows it; a value that would still leave a line over 998 octets,
// or that holds bytes beyond ASCII, goes as encoded words. CR LF ended.
std::string UnstructuredField(std::string_view name, std::string_view value);

// A file the user attached: sent as a base64 part of its own.
struct Attachment {
    std::string path;  // read when the message is queued
    std::string name;  // the file name the recipient sees
    std::string type;  // "application/pdf"; application/octet-stream when empty
    uint64_t size = 0;
    // A text file's character set ("us-ascii", "utf-8"); empty when unknown or not text.
    std::string charset;
    // Set: the part's bytes themselves instead of a file: a forwarded message/rfc822 (CR LF
    // ended) goes as it is, anything else base64-encoded.
    std::string content;
};

// "Content-Type: ...; name=...\r\nContent-Disposition: attachment; filename=...\r\n..." with
// the name as a quoted string when it is plain ASCII, else as RFC 2231 parameters
// (filename*=utf-8''...). A text type carries its charset. A part with content of its own
// goes 7bit or 8bit (a message may not be base64-encoded).
std::string AttachmentPartLines(const Attachment& attachment);

// The charset of a text file: "us-ascii" for ASCII, "utf-8" for valid UTF-8, empty for
// anything else or a file that cannot be read.
std::string TextFileCharset(const std::string& path);

// base64 of bytes in lines of 76 characters, each CR LF ended; bytes a multiple of 57 long
// except for the last piece of a file.
std::string Base64Lines(std::string_view bytes);

}  // namespace tolva
