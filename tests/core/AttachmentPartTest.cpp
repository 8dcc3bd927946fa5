// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "TempDir.h"
#include "outgoing/MessageBody.h"

using namespace tolva;

// A part names its file in Content-Type too; a text file says its charset; a forwarded
// message goes as it is, never base64.
TEST(AttachmentPart, NamesItsFileItsCharsetAndItsEncoding) {
    struct Case {
        const char* name;
        Attachment attachment;
        std::string lines;
    };
    // An ASCII name is quoted. A name beyond ASCII is folded onto a continuation line (CRLF then a
    // space) as a "name*0*=utf-8''" parameter with each byte percent-encoded, and the filename
    // gets the same form. An empty charset adds no charset parameter.
    const Case cases[] = {
        {.name = "text file",
         .attachment = {.path = "/x",
                        .name = "notes.txt",
                        .type = "text/plain",
                        .size = 1,
                        .charset = "utf-8",
                        .content = {}},
         .lines = "Content-Type: text/plain; charset=utf-8; name=\"notes.txt\"\r\n"
                  "Content-Disposition: attachment; filename=\"notes.txt\"\r\n"
                  "Content-Transfer-Encoding: base64\r\n"},
        {.name = "name beyond ASCII",
         .attachment = {.path = "/x",
                        .name = "\xc3\xbc.pdf",
                        .type = "application/pdf",
                        .size = 1,
                        .charset = {},
                        .content = {}},
         .lines = "Content-Type: application/pdf;\r\n name*0*=utf-8''%C3%BC.pdf\r\n"
                  "Content-Disposition: attachment;\r\n filename*0*=utf-8''%C3%BC.pdf\r\n"
                  "Content-Transfer-Encoding: base64\r\n"},
        {.name = "forwarded message beyond ASCII",
         .attachment = {.path = {},
                        .name = "lunch.eml",
                        .type = "message/rfc822",
                        .size = 1,
                        .charset = {},
                        .content = "Subject: caf\xc3\xa9\r\n\r\nx\r\n"},
         .lines = "Content-Type: message/rfc822; name=\"lunch.eml\"\r\n"
                  "Content-Disposition: attachment; filename=\"lunch.eml\"\r\n"
                  "Content-Transfer-Encoding: 8bit\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole header block is compared, so the order of the three fields and their CRLF
        // endings are fixed too.
        EXPECT_EQ(AttachmentPartLines(c.attachment), c.lines);
    }
}

// TextFileCharset gives "us-ascii" for pure ASCII, "utf-8" for valid UTF-8 with other bytes, and
// "" for anything else or a missing file. The 70000-byte fillers put the deciding byte past offset
// 65536, so only a read of the whole file answers right.
TEST(AttachmentPart, TextFileCharsetReadsTheWholeFile) {
    TempDir dir;
    const std::string utf8Late = std::string(70000, 'a') + "\xc3\xa9";
    // The three-byte sequence starts at offset 65535, so its bytes span the 65536 boundary.
    const std::string split = std::string(65535, 'a') + "\xe2\x82\xac";  // a sequence across reads
    const std::string latin1Late = std::string(70000, 'a') + "\xe9";
    EXPECT_EQ(TextFileCharset(dir.Write("ascii", "plain\n")), "us-ascii");
    EXPECT_EQ(TextFileCharset(dir.Write("utf8", utf8Late)), "utf-8");
    EXPECT_EQ(TextFileCharset(dir.Write("split", split)), "utf-8");
    // A lone 0xE9 does not form UTF-8, so the file gets no charset.
    EXPECT_EQ(TextFileCharset(dir.Write("latin1", latin1Late)), "");
    EXPECT_EQ(TextFileCharset(dir.File("missing")), "");
}
