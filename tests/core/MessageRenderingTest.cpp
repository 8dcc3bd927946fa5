// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "mime/MessageRendering.h"
#include "mime/ReadableHeader.h"
#include "mime/TextDecoding.h"

using namespace tolva;
using namespace std::string_literals;

namespace {

// Every stored message in these tests starts with this mbox "From " separator line; the expected
// views never contain it, so rendering drops it before reading the headers.
const std::string kSeparator = "From a@example.org Mon Mar  4 10:00:00 2024\n";

std::string Mime(const std::string& headersAndBody) {
    return kSeparator + "MIME-Version: 1.0\nFrom: a@example.org\n" + headersAndBody;
}

// Substring test used where a case only checks part of the output, such as cut notes or text that
// survives broken input.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each case pairs a raw header value with its decoded text. Adjacent encoded words are joined with
// no blank between them. A fold drops the line break but keeps the blank or tab after it. Encoded
// CR and LF each become a blank, so a header cannot start a new line. A NUL becomes a blank, and
// directional overrides and isolates become U+FFFD.
TEST(DecodeHeaderText, RealWorldHeaders) {
    struct Case {
        const char* name;
        std::string raw;
        std::string decoded;
    };
    const Case cases[] = {
        {.name = "plain", .raw = " Lunch on Friday ", .decoded = "Lunch on Friday"},
        {.name = "q word", .raw = "=?utf-8?q?Remittance_Advice?=", .decoded = "Remittance Advice"},
        {.name = "b word", .raw = "=?UTF-8?B?TcOkcno=?=", .decoded = "März"},
        {.name = "adjacent words lose the blank between them",
         .raw = "=?utf-8?q?a?= =?utf-8?q?b?= c",
         .decoded = "ab c"},
        {.name = "folded", .raw = "one\n two\r\n\tthree", .decoded = "one two\tthree"},
        {.name = "latin-1 word", .raw = "=?iso-8859-1?q?Fran=E7ois?=", .decoded = "François"},
        {.name = "raw 8-bit latin-1", .raw = "Fran\xe7ois", .decoded = "François"},
        {.name = "raw utf-8", .raw = "Fran\xc3\xa7ois", .decoded = "François"},
        {.name = "unknown charset read as latin-1",
         .raw = "=?x-made-up?q?caf=E9?= =?x-unknown?q?caf=E9?=",
         .decoded = "cafécafé"},
        {.name = "encoded line break",
         .raw = "=?utf-8?q?a=0D=0AFrom:_b?=",
         .decoded = "a  From: b"},
        {.name = "NUL does not end the text", .raw = "a\0b"s, .decoded = "a b"},
        {.name = "broken word kept",
         .raw = "=?utf-8?q?unterminated",
         .decoded = "=?utf-8?q?unterminated"},
        {.name = "padded adjacent base64 words",
         .raw = "=?UTF-8?B?w6nDqQ==?= =?UTF-8?B?w6k=?=",
         .decoded = "\u00e9\u00e9\u00e9"},
        {.name = "padded words, folded",
         .raw = "=?UTF-8?B?UsOpdW5pb24gZA==?=\n =?UTF-8?B?ZW1haW4gw6AgMQ==?=\n\t"
                "=?UTF-8?B?MCBoIOKAlCBzYWxsZSDDiXTDqQ==?=",
         .decoded = "R\u00e9union demain \u00e0 10 h \u2014 salle \u00c9t\u00e9"},
        {.name = "a character split across two words",
         .raw = "=?UTF-8?Q?caf=C3?= =?utf-8?Q?=A9?=",
         .decoded = "caf\u00e9"},
        {.name = "adjacent words in two charsets",
         .raw = "=?iso-8859-1?q?caf=E9?= =?utf-8?q?_caf=C3=A9?=",
         .decoded = "caf\u00e9 caf\u00e9"},
        {.name = "raw 8-bit windows-1252",
         .raw = "\x93q\x94 10 \x80",
         .decoded = "\u201cq\u201d 10 \u20ac"},
        {.name = "word in a language",
         .raw = "=?utf-8*fr?q?=C3=A9t=C3=A9?=",
         .decoded = "\u00e9t\u00e9"},
        {.name = "raw right-to-left override",
         .raw = "invoice\u202efdp.exe",
         .decoded = "invoice\ufffdfdp.exe"},
        {.name = "encoded override and isolates",
         .raw = "=?utf-8?b?aW52b2ljZeKArmZkcC5leGU=?= \u2066x\u2069 \u202ay",
         .decoded = "invoice\ufffdfdp.exe \ufffdx\ufffd \ufffdy"},
    };
    // SCOPED_TRACE puts the case name in any failure message, so a failing row can be found in the
    // table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeHeaderText(c.raw), c.decoded);
    }
}

// Utf8OrLatin1 keeps valid UTF-8 sequences and maps each stray byte on its own: a lone 0xE9
// becomes é, and a lead byte 0xC3 cut off at the end becomes Ã.
TEST(TextDecoding, NoByteIsDropped) {
    // Bytes a charset cannot explain come through as Latin-1, never as nothing.
    EXPECT_EQ(Utf8OrLatin1("ok \xc3\xa9 bad \xe9 cut \xc3"), "ok é bad é cut Ã");
    // Unknown charset names fall back to Latin-1 rather than failing or emptying the text.
    EXPECT_EQ(CharsetToUtf8("caf\xe9", "x-unknown"), "café");
    EXPECT_EQ(CharsetToUtf8("caf\xe9", "x-made-up"), "café");
    // A name that leads to a UTF-8 converter which lets bytes past U+10FFFF through.
    EXPECT_EQ(CharsetToUtf8("\xf5\xac\x8a\x9d",
                            "utf-\xff"
                            "8"),
              "õ¬\u0160\u009d");
    // A declared ISO-8859-1 is read as Windows-1252: 0x93 and 0x94 become curly quotes, while
    // 0x81, which Windows-1252 leaves undefined, is kept as U+0081.
    EXPECT_EQ(CharsetToUtf8("\x93q\x94 \x81", "iso-8859-1"), "“q” \xc2\x81");
    // A byte that Shift_JIS cannot place, 0xFF here, still comes through as its Latin-1 character
    // after the decoded part.
    EXPECT_EQ(CharsetToUtf8("\x82\xa0\xff", "shift_jis"), "あÿ");
    EXPECT_EQ(CharsetToUtf8("\xf0\xd2\xc9", "KOI8-R"), "При");
}

// UnflowText joins format=flowed lines. A line ending in a blank is soft and joins the next; with
// the second argument true, that blank is deleted as well.
TEST(TextDecoding, Unflow) {
    EXPECT_EQ(UnflowText("a \nb\n\nc \n", false), "a b\n\nc \n");
    EXPECT_EQ(UnflowText("a \nb", true), "ab");
    // Quoted lines join only with lines of the same quote depth. The "-- " signature line is never
    // joined, and one leading blank (space stuffing) is removed.
    EXPECT_EQ(UnflowText("> q \n> r\nx\n", false), "> q r\nx\n");
    EXPECT_EQ(UnflowText("> q \nx\n", false), "> q \nx\n");  // a new depth starts a new line
    EXPECT_EQ(UnflowText("-- \nsig\n", false), "-- \nsig\n");
    EXPECT_EQ(UnflowText(" From here\n", false), "From here\n");
}

// What the view shows of a message: its main headers decoded, its body as UTF-8, whether it
// declares MIME or not.
TEST(RenderMessage, EveryMessageReadsAsText) {
    // Identity converter, so HTML parts appear in the view exactly as stored and the tests can
    // compare them literally.
    const auto same = [](std::string_view html) { return std::string(html); };
    struct Case {
        const char* name;
        std::string stored;
        std::string shown;  // Text()
    };
    // Without MIME-Version, only From, To and Subject are shown. Received and List-Id are dropped,
    // and CR LF in the body becomes LF. "=E9" stays literal because no quoted-printable encoding
    // is declared, yet a declared charset or transfer encoding is still honoured. A message with
    // no shown headers starts its view with the blank separator line.
    const Case cases[] = {
        {.name = "no MIME: main headers only, decoded; 8-bit body as Windows-1252",
         .stored = kSeparator +
                   "Received: from relay by host; Mon, 4 Mar 2024\n\tcontinued\n"
                   "From: =?ISO-8859-1?Q?G=F6ran_Lastname?= <g@example.org>\n"
                   "List-Id: <ovs-dev.openvswitch.org>\nTo: list@example.org\n"
                   "Subject: [ovs-dev] =?utf-8?q?Remittance_Advice?=\n\t=?utf-8?q?_due?=\n\n"
                   "caf\xe9 \x80 =E9 stays\r\n\n",
         .shown = "From: G\u00f6ran Lastname <g@example.org>\nTo: list@example.org\n"
                  "Subject: [ovs-dev] Remittance Advice due\n\ncaf\u00e9 \u20ac =E9 stays\n\n"},
        {.name = "no MIME: UTF-8 body as it is, 8-bit header as UTF-8",
         .stored = kSeparator + "Subject: caf\xc3\xa9\n\nna\xc3\xafve\n",
         .shown = "Subject: caf\u00e9\n\nna\u00efve\n"},
        {.name = "no MIME: a charset declared all the same",
         .stored = kSeparator + "Content-Type: text/plain; charset=koi8-r\n\n\xf0\xd2\xc9\n",
         .shown = "\n\u041f\u0440\u0438\n"},
        {.name = "no MIME, no body",
         .stored = kSeparator + "Subject: s\n",
         .shown = "Subject: s\n\n"},
        {.name = "no MIME-Version: a transfer encoding is honoured",
         .stored =
             kSeparator + "Subject: s\nContent-Transfer-Encoding: base64\n\naGlkZGVuIHdvcmRz\n",
         .shown = "Subject: s\n\nhidden words\n"},
        {.name = "no MIME-Version: a multipart is opened",
         .stored = kSeparator + "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
                                "Content-Transfer-Encoding: quoted-printable\n\nsoft=\nly\n--b\n"
                                "Content-Type: application/pdf; name=a.pdf\n\nx\n--b--\n",
         .shown = "\nsoftly\n\n[attachment] a.pdf (application/pdf, 1 bytes)\n"},
        {.name = "the last base64 group decoded as far as it goes",
         .stored = Mime("Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n"
                        "MDEyMzQ1Njc4OWFiY2RlZg\n"),
         .shown = "From: a@example.org\n\n0123456789abcdef\n"},
        {.name = "UTF-8 sent as ISO-8859-1",
         .stored = Mime("Content-Type: text/plain; charset=iso-8859-1\n\ncaf\xc3\xa9\n"),
         .shown = "From: a@example.org\n\ncaf\u00e9\n"},
        {.name = "no charset: Windows-1252",
         .stored = Mime("Content-Type: text/plain\n\n10 \x80\n"),
         .shown = "From: a@example.org\n\n10 \u20ac\n"},
        {.name = "ISO-2022-JP is read as declared, though it is 7-bit",
         .stored = Mime("Content-Type: text/plain; charset=iso-2022-jp\n\n"
                        "\x1b$B$3$s$K$A$O\x1b(B\n"),
         .shown = "From: a@example.org\n\n\u3053\u3093\u306b\u3061\u306f\n"},
        {.name = "HTML with its charset in <meta charset>",
         .stored = Mime("Content-Type: text/html\n\n<meta charset=\"ISO-8859-15\">\xa4\n"),
         .shown = "From: a@example.org\n\n<meta charset=\"ISO-8859-15\">\u20ac\n"},
        {.name = "HTML with its charset in <meta http-equiv>",
         .stored = Mime("Content-Type: text/html\n\n<META HTTP-EQUIV=\"Content-Type\" "
                        "CONTENT=\"text/html; charset=koi8-r\">\xf0\n"),
         .shown = "From: a@example.org\n\n<META HTTP-EQUIV=\"Content-Type\" "
                  "CONTENT=\"text/html; charset=koi8-r\">\u041f\n"},
        {.name = "encoded words in a quoted file name",
         .stored = Mime("Content-Type: multipart/mixed; boundary=b\n\n--b\n\ntext\n--b\n"
                        "Content-Type: application/pdf; name=\"=?UTF-8?B?w5xiZXJzaWNodA==?= "
                        "=?UTF-8?Q?_M=C3=A4rz.pdf?=\"\n\nx\n--b--\n"),
         .shown = "From: a@example.org\n\ntext\n\n[attachment] \u00dcbersicht M\u00e4rz.pdf "
                  "(application/pdf, 1 bytes)\n"},
        {.name = "override in an attachment name",
         .stored = Mime("Content-Type: multipart/mixed; boundary=b\n\n--b\n\ntext\n--b\n"
                        "Content-Type: application/octet-stream\nContent-Disposition: "
                        "attachment; filename*=utf-8''invoice%E2%80%AEfdp.exe\n\nMZ\n--b--\n"),
         .shown = "From: a@example.org\n\ntext\n\n[attachment] invoice\ufffdfdp.exe "
                  "(application/octet-stream, 2 bytes)\n"},
    };
    // Each case compares the whole Text(): headers, blank line, body and the attachment list
    // written as "[attachment] name (type, N bytes)".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RenderMessage(c.stored, same).Text(), c.shown);
    }
    // The first case has no attachments, so asking for part index 0 yields no value instead of
    // returning the body.
    EXPECT_FALSE(AttachmentBytes(cases[0].stored, 0).has_value());
}

// The converter receives the HTML part with its trailing newline. The view then adds one more
// newline, giving "[<p>Hi</p>\n]\n".
TEST(RenderMessage, HtmlGoesThroughTheConverter) {
    const std::string stored = Mime("Content-Type: text/html\n\n<p>Hi</p>\n");
    const RenderedMessage rendered =
        RenderMessage(stored, [](std::string_view html) { return "[" + std::string(html) + "]"; });
    EXPECT_EQ(rendered.body, "[<p>Hi</p>\n]\n");
}

// The quoted name holds quoted-pair backslashes, so the stored name is a Windows path, and only
// its last component, "a.pdf", is kept. A text/plain part marked as an attachment is listed, not
// shown in the body, and gets a "part N" name when it has none.
TEST(RenderMessage, AttachmentsAreListedAndFetchedDecoded) {
    const std::string stored = Mime(
        "Content-Type: multipart/mixed; boundary=b\n\n--b\n\ntext\n--b\n"
        "Content-Type: application/pdf; name=\"C:\\\\My "
        "Files\\\\a.pdf\"\nContent-Transfer-Encoding: base64\n\n"
        "JVBERi0x\nLjQK\n--b\nContent-Type: text/plain\nContent-Disposition: attachment\n"
        "Content-Transfer-Encoding: quoted-printable\n\nq=3Dp\n--b--\n");
    const RenderedMessage rendered = RenderMessage(stored);
    EXPECT_EQ(rendered.body, "text\n");
    ASSERT_EQ(rendered.attachments.size(), 2u);
    EXPECT_EQ(rendered.attachments[0].name, "a.pdf");
    // Twelve base64 characters give 9 bytes, which is exactly the length of "%PDF-1.4\n"; the size
    // is the decoded size, not the stored one.
    EXPECT_EQ(rendered.attachments[0].size, 9u);
    EXPECT_EQ(AttachmentBytes(stored, rendered.attachments[0].partIndex), "%PDF-1.4\n");
    EXPECT_EQ(rendered.attachments[1].name, "part 3");
    // Quoted-printable "=3D" decodes to "=". The line break before the closing boundary belongs to
    // the delimiter, so the bytes end without a newline.
    EXPECT_EQ(AttachmentBytes(stored, rendered.attachments[1].partIndex), "q=p");
    // Index 3 names no attachment part of this message, so no bytes are returned.
    EXPECT_FALSE(AttachmentBytes(stored, 3).has_value());
    // Base64 text of a listed attachment never leaks into the rendered view.
    EXPECT_FALSE(Contains(rendered.Text(), "JVBERi0x"));
}

// Sizes of base64 attachments are counted without decoding; they must match the bytes saved.
TEST(RenderMessage, AttachmentSizeIsTheDecodedSize) {
    // The bodies cover full and partial padding, padding in the middle, blanks, tabs and junk
    // between characters, CR LF, an empty body, padding alone and a truncated last group. For
    // example, "AAECAw==" is eight characters with two pad signs, so it counts as 4 bytes.
    const char* const bodies[] = {
        "AAECAw==\n", "AAECAwQ=\n", "AAECAwQF\n", "QQ==QQ==\n", "AA EC\tAw!!\n**",
        "QUJDRA\n",   "Q\n",        "",           "====\n",     "AAEC\r\nAwQF\r\n",
        "QUJDR=",     "QU=JDRA",    "Q=UJD",      "QUI=",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        const std::string stored = Mime(
            "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
            "Content-Type: image/png\nContent-Transfer-Encoding: base64\n\n"s +
            body + "\n--b--\n");
        const RenderedMessage rendered = RenderMessage(stored);
        ASSERT_EQ(rendered.attachments.size(), 1u);
        // The size counted while rendering must equal the length of the bytes AttachmentBytes
        // decodes for the same part.
        EXPECT_EQ(rendered.attachments[0].size, AttachmentBytes(stored, 0)->size());
    }
}

// Broken mail opens with what could be read; nothing crashes or hangs.
TEST(RenderMessage, BadInput) {
    // Builds 100 nested multiparts, each level opened by the boundary of the one above it, with a
    // text part at the bottom.
    std::string deep = "Content-Type: multipart/mixed; boundary=b0\n\n";
    for (int i = 1; i < 100; ++i) {
        deep += "--b" + std::to_string(i - 1) + "\nContent-Type: multipart/mixed; boundary=b" +
                std::to_string(i) + "\n\n";
    }
    deep += "--b99\nContent-Type: text/plain\n\ndeepest text\n";

    struct Case {
        const char* name;
        std::string message;
        std::string shown;  // a text the rendering must hold
    };
    // The check for the deep case only needs the type name to appear, so rendering may stop
    // descending before the deepest text is reached.
    const Case cases[] = {
        {.name = "boundary never ends",
         .message = Mime("Content-Type: multipart/mixed; boundary=b\n\n--b\n\nfirst\n--b\n\nlast"),
         .shown = "last"},
        {.name = "boundary missing",
         .message = Mime("Content-Type: multipart/mixed\n\nwhat is there\n"),
         .shown = "what is there"},
        {.name = "boundary never met",
         .message = Mime("Content-Type: multipart/mixed; boundary=zz\n\nno parts at all\n"),
         .shown = "no parts at all"},
        {.name = "wrong base64",
         .message = Mime("Content-Transfer-Encoding: base64\n\nSGVs!!bG8=\n@@\n"),
         .shown = "Hello"},
        {.name = "unknown charset",
         .message = Mime("Content-Type: text/plain; charset=x-none\n\nna\xefve\n"),
         .shown = "naïve"},
        {.name = "NUL bytes",
         .message = Mime("Subject: a\0b\n\nbefore\0after\n"s),
         .shown = "after"},
        {.name = "1 MB header line",
         .message = Mime("Subject: " + std::string(1 << 20, 's') + "\n\nbody\n"),
         .shown = "body"},
        {.name = "100 deep", .message = Mime(deep), .shown = "multipart/mixed"},
        {.name = "only a header", .message = Mime("Subject: x"), .shown = "Subject: x"},
        {.name = "empty", .message = "MIME-Version: 1.0\n", .shown = ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RenderedMessage rendered = RenderMessage(c.message);
        // Every case passes through Mime() or starts with MIME-Version, so even broken or empty
        // input must still be reported as MIME.
        EXPECT_TRUE(rendered.isMime);
        // On failure, only the first 500 characters of the view are printed, which keeps the 1 MB
        // case readable.
        EXPECT_TRUE(Contains(rendered.Text(), c.shown)) << rendered.Text().substr(0, 500);
    }
}

// A 3 MB Subject is cut with a note and the headers stay under 2 MB plus a small margin. bodyCut
// is set even though the body itself comes through whole.
TEST(RenderMessage, LongHeaderIsCutWithANote) {
    const RenderedMessage rendered =
        RenderMessage(Mime("Subject: " + std::string(3 << 20, 's') + "\n\nbody\n"));
    EXPECT_TRUE(rendered.bodyCut);
    EXPECT_TRUE(Contains(rendered.headers, "s [cut here: Source shows all of it]\n"));
    EXPECT_LT(rendered.headers.size(), (2u << 20) + 100);
    EXPECT_EQ(rendered.body, "body\n");
}

TEST(RenderMessage, LongTextIsCutWithANote) {
    // Builds lines of exactly 100 bytes until the text reaches 3 MB, so any cut falls well past 1
    // MB.
    std::string line(99, 'x');
    line += '\n';
    std::string text;
    while (text.size() < (3 << 20)) {
        text += line;
    }
    // With MIME or without, the text is cut: Source shows all of it.
    for (const std::string& stored : {Mime("Content-Type: text/plain\n\n" + text + "end\n"),
                                      kSeparator + "Subject: s\n\n" + text + "end\n"}) {
        const RenderedMessage rendered = RenderMessage(stored);
        EXPECT_TRUE(rendered.bodyCut);
        // The body may exceed 1 MB only by the length of the note. The note follows a complete
        // line, so the cut lands on a line end, and the final "end" line is gone.
        EXPECT_LE(rendered.body.size(), (1u << 20) + 200);
        EXPECT_TRUE(Contains(rendered.body, line + "[This part is longer than 1 MB"));
        EXPECT_FALSE(Contains(rendered.body, "end"));
    }
}

}  // namespace

namespace {

// Mail files written with CR LF line ends read the same as with LF.
TEST(RenderMessage, CrLfLineEndsReadAsLf) {
    // The LF version combines a folded encoded Subject, a flowed text part and a base64 image.
    // That covers header unfolding, unflowing, boundary matching and size counting.
    const std::string lf = Mime(
        "Subject: =?utf-8?q?a?=\n =?utf-8?q?b?=\nContent-Type: multipart/mixed; boundary=b\n\n"
        "--b\nContent-Type: text/plain; format=flowed\n\nsoft \nbreak\n--b\n"
        "Content-Type: image/png\nContent-Transfer-Encoding: base64\n\nAAEC\nAwQF\n--b--\n");
    // Turns every LF into CR LF, so the only difference between the two inputs is the line ending.
    std::string crlf;
    for (char c : lf) {
        crlf += c == '\n' ? "\r\n" : std::string(1, c);
    }
    const RenderedMessage fromLf = RenderMessage(lf);
    const RenderedMessage fromCrLf = RenderMessage(crlf);
    EXPECT_EQ(fromLf.Text(), fromCrLf.Text());
    EXPECT_TRUE(Contains(fromCrLf.Text(), "Subject: ab\n\nsoft break\n"));
    ASSERT_EQ(fromCrLf.attachments.size(), 1u);
    // The image body "AAEC" plus "AwQF" is eight base64 characters, so its size is 6 bytes; CR
    // bytes must not change this count.
    EXPECT_EQ(fromCrLf.attachments[0].size, 6u);
}

}  // namespace

namespace {

// The list reads sender and subject through the view's decoder: both show the same text.
TEST(ReadableHeader, ListReadsAsTheView) {
    // The subjects mix padded encoded words, raw 8-bit bytes, a raw right-to-left override and a
    // plain encoded word.
    const char* const subjects[] = {
        "=?UTF-8?B?w6nDqQ==?= =?UTF-8?B?w6k=?=",
        "caf\xe9 \x80",
        ("invoice\xe2\x80\xae"
         "fdp.exe"),
        "=?utf-8?q?Remittance_Advice?=",
    };
    for (const char* subject : subjects) {
        SCOPED_TRACE(subject);
        EXPECT_EQ(ReadableSubject(subject), DecodeHeaderText(subject));
        // The display name taken from "name <address>" must decode to the same text as the bare
        // subject.
        EXPECT_EQ(ReadableDisplayName(std::string(subject) + " <a@example.org>"),
                  DecodeHeaderText(subject));
    }
    // Unlike DecodeHeaderText, ReadableSubject removes only the leading blanks here and keeps the
    // inner tab and the trailing blank.
    EXPECT_EQ(ReadableSubject("  plain\tas stored "), "plain\tas stored ");
}

}  // namespace

namespace {

// A header full of word starts that never close is read in one pass, in the list and in a
// message without MIME (a decoder that looks for each start's end from scratch takes hours).
TEST(DecodeHeaderText, EndlessWordStartsAreReadInOnePass) {
    // About 1 MB of "=?c?q?x" word starts, none of them closed, so nothing may be decoded and the
    // text must come back unchanged.
    std::string subject;
    while (subject.size() < (1u << 20)) {
        subject += "=?c?q?x";
    }
    EXPECT_EQ(DecodeHeaderText(subject), subject);
    EXPECT_EQ(ReadableSubject(subject), subject);
    // The subject must reach the headers whole, not cut, both without MIME and with it.
    for (const std::string& stored : {kSeparator + "Subject: " + subject + "\n\nbody\n",
                                      Mime("Subject: " + subject + "\n\nbody\n")}) {
        EXPECT_TRUE(Contains(RenderMessage(stored).headers, "Subject: " + subject + "\n"));
    }
}

}  // namespace

// Besides Text(), these cases check allHeaders. allHeaders holds every header, MIME-Version and X-
// headers included, decoded and unfolded, and Text(true) begins with it.
TEST(RenderMessage, HeadersAndImagesForReading) {
    const auto same = [](std::string_view html) { return std::string(html); };
    struct Case {
        const char* name;
        std::string stored;
        std::string shown;  // Text()
        // The default is empty, which tells the loop below to skip the allHeaders checks for that
        // case.
        std::string allHeaders = {};
    };
    // A fold in Cc collapses its run of tabs into one blank; DecodeHeaderText instead keeps the
    // character after a fold. An inline image is shown as "[image: name]" where it stands and is
    // still listed as an attachment. In HTML, an img whose src is "cid:" takes the name of the
    // part with that Content-ID, and an img with no src shows its alt text.
    const Case cases[] = {
        {.name = "a folded Cc reads on one line, its tabs as one blank",
         .stored = Mime("Cc: Ann <ann@example.org>,\n\t\tBob <bob-smith@example.org>\n"
                        "X-Mailer: =?UTF-8?Q?M=C3=BCller?=\n\nhi\n"),
         .shown = "From: a@example.org\nCc: Ann <ann@example.org>, Bob <bob-smith@example.org>\n"
                  "\nhi\n",
         .allHeaders = "MIME-Version: 1.0\nFrom: a@example.org\nCc: Ann <ann@example.org>, Bob "
                       "<bob-smith@example.org>\nX-Mailer: M\u00fcller\n"},
        {.name = "all headers without MIME too",
         .stored = kSeparator + "Subject: s\nX-Spam: =?utf-8?b?w6k=?=\n\nhi\n",
         .shown = "Subject: s\n\nhi\n",
         .allHeaders = "Subject: s\nX-Spam: \u00e9\n"},
        {.name = "an inline image is named where it is",
         .stored = Mime("Content-Type: multipart/mixed; boundary=b\n\n--b\n\nbefore\n--b\n"
                        "Content-Type: image/png; name=cat.png\nContent-Disposition: inline\n\n"
                        "x\n--b\n\nafter\n--b--\n"),
         .shown = "From: a@example.org\n\nbefore\n\n[image: cat.png]\n\nafter\n\n"
                  "[attachment] cat.png (image/png, 1 bytes)\n"},
        {.name = "an image of HTML by its Content-ID",
         .stored = Mime("Content-Type: multipart/related; boundary=b\n\n--b\n"
                        "Content-Type: text/html\n\n<p>Logo: <IMG width=3 SRC=\"cid:l1@x\"></p>"
                        "<img alt='chart'>\n--b\nContent-Type: image/gif; name=logo.gif\n"
                        "Content-ID: <l1@x>\n\nx\n--b--\n"),
         .shown = "From: a@example.org\n\n<p>Logo: [image: logo.gif]</p>[image: chart]\n\n"
                  "[attachment] logo.gif (image/gif, 1 bytes)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RenderedMessage rendered = RenderMessage(c.stored, same);
        EXPECT_EQ(rendered.Text(), c.shown);
        // Only cases that give expected headers check allHeaders and the start of Text(true).
        if (!c.allHeaders.empty()) {
            EXPECT_EQ(rendered.allHeaders, c.allHeaders);
            EXPECT_EQ(rendered.Text(true).substr(0, c.allHeaders.size()), c.allHeaders);
        }
    }
}

TEST(TextDecoding, UnlabelledTextIsGuessedBeforeWindows1252) {
    // UTF-8 text that the Shift_JIS bytes below must decode to, whether the body is unlabelled or
    // labelled.
    const std::string japanese =
        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\xa1\xe3\x83\xbc\xe3\x83\xab"
        "\xe3\x81\xa7\xe3\x81\x99\xe3\x80\x82\xe6\x96\x87\xe5\xad\x97\xe3\x82\xb3\xe3\x83\xbc"
        "\xe3\x83\x89\xe3\x81\x8c\xe6\x9b\xb8\xe3\x81\x8b\xe3\x82\x8c\xe3\x81\xa6\xe3\x81\x84"
        "\xe3\x81\xaa\xe3\x81\x84\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88\xe3\x82\x92"
        "\xe6\xad\xa3\xe3\x81\x97\xe3\x81\x8f\xe8\xaa\xad\xe3\x82\x81\xe3\x82\x8b\xe3\x81\x8b"
        "\xe3\x81\xa9\xe3\x81\x86\xe3\x81\x8b\xe3\x82\x92\xe7\xa2\xba\xe3\x81\x8b\xe3\x82\x81"
        "\xe3\x81\xbe\xe3\x81\x99\xe3\x80\x82";
    const std::string shiftJis =
        "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x81\x81\x5b\x83\x8b\x82\xc5\x82\xb7\x81\x42\x95\xb6"
        "\x8e\x9a\x83\x52\x81\x5b\x83\x68\x82\xaa\x8f\x91\x82\xa9\x82\xea\x82\xc4\x82\xa2\x82\xc8"
        "\x82\xa2\x83\x65\x83\x4c\x83\x58\x83\x67\x82\xf0\x90\xb3\x82\xb5\x82\xad\x93\xc7\x82\xdf"
        "\x82\xe9\x82\xa9\x82\xc7\x82\xa4\x82\xa9\x82\xf0\x8a\x6d\x82\xa9\x82\xdf\x82\xdc\x82\xb7"
        "\x81\x42";
    // An empty guess for a clear Shift_JIS sample means no charset detector is available, so the
    // remaining checks are skipped rather than failed.
    if (GuessedCharset(shiftJis).empty()) {
        GTEST_SKIP() << "built without uchardet";
    }
    struct Case {
        const char* name;
        std::string stored;
        std::string body;
    };
    // An unlabelled body goes to the charset guess before Windows-1252 is used, and a declared
    // charset wins over the guess. Western 8-bit text must still come out as Windows-1252, with
    // 0x80 shown as €.
    const Case cases[] = {
        {.name = "Shift_JIS without a label",
         .stored = kSeparator + "Subject: s\n\n" + shiftJis + "\n",
         .body = japanese + "\n"},
        {.name = "a label is believed",
         .stored = Mime("Content-Type: text/plain; charset=shift_jis\n\n" + shiftJis + "\n"),
         .body = japanese + "\n"},
        {.name = "Western text stays Windows-1252",
         .stored = kSeparator + "Subject: s\n\nGr\xfc\xdf\x65 aus M\xfcnchen, sch\xf6ne "
                                "Gr\xfc\xdf\x65 und \x80 10 f\xfcr die Caf\xe9-Bar\n",
         .body = "Gr\u00fc\u00dfe aus M\u00fcnchen, sch\u00f6ne Gr\u00fc\u00dfe und \u20ac 10 "
                 "f\u00fcr die Caf\u00e9-Bar\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RenderMessage(c.stored).body, c.body);
    }
}
