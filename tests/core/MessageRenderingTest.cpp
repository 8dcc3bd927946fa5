#include <gtest/gtest.h>

#include <string>

#include "mime/MessageRendering.h"
#include "mime/TextDecoding.h"

using namespace tolva;
using namespace std::string_literals;

namespace {

const std::string kSeparator = "From a@example.org Mon Mar  4 10:00:00 2024\n";

std::string Mime(const std::string& headersAndBody) {
    return kSeparator + "MIME-Version: 1.0\nFrom: a@example.org\n" + headersAndBody;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeHeaderText(c.raw), c.decoded);
    }
}

TEST(TextDecoding, NoByteIsDropped) {
    // Bytes a charset cannot explain come through as Latin-1, never as nothing.
    EXPECT_EQ(Utf8OrLatin1("ok \xc3\xa9 bad \xe9 cut \xc3"), "ok é bad é cut Ã");
    EXPECT_EQ(CharsetToUtf8("caf\xe9", "x-unknown"), "café");
    EXPECT_EQ(CharsetToUtf8("caf\xe9", "x-made-up"), "café");
    // A name that leads to a UTF-8 converter which lets bytes past U+10FFFF through.
    EXPECT_EQ(CharsetToUtf8("\xf5\xac\x8a\x9d",
                            "utf-\xff"
                            "8"),
              "õ¬\u008a\u009d");
    EXPECT_EQ(CharsetToUtf8("\x93q\x94 \x81", "iso-8859-1"), "“q” \xc2\x81");
    EXPECT_EQ(CharsetToUtf8("\x82\xa0\xff", "shift_jis"), "あÿ");
    EXPECT_EQ(CharsetToUtf8("\xf0\xd2\xc9", "KOI8-R"), "При");
}

TEST(TextDecoding, Unflow) {
    EXPECT_EQ(UnflowText("a \nb\n\nc \n", false), "a b\n\nc \n");
    EXPECT_EQ(UnflowText("a \nb", true), "ab");
    EXPECT_EQ(UnflowText("> q \n> r\nx\n", false), "> q r\nx\n");
    EXPECT_EQ(UnflowText("> q \nx\n", false), "> q \nx\n");  // a new depth starts a new line
    EXPECT_EQ(UnflowText("-- \nsig\n", false), "-- \nsig\n");
    EXPECT_EQ(UnflowText(" From here\n", false), "From here\n");
}

TEST(RenderMessage, MessageWithoutMimeIsShownAsStored) {
    const std::string stored = kSeparator +
                               "From: a@example.org\nSubject: =?utf-8?q?x?= \xe9\n\n"
                               "=E9 body\n\n";
    const RenderedMessage rendered = RenderMessage(stored);
    EXPECT_FALSE(rendered.isMime);
    EXPECT_EQ(rendered.Text(), stored);
    EXPECT_FALSE(AttachmentBytes(stored, 0).has_value());
}

TEST(RenderMessage, HtmlGoesThroughTheConverter) {
    const std::string stored = Mime("Content-Type: text/html\n\n<p>Hi</p>\n");
    const RenderedMessage rendered =
        RenderMessage(stored, [](std::string_view html) { return "[" + std::string(html) + "]"; });
    EXPECT_EQ(rendered.body, "[<p>Hi</p>\n]\n");
}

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
    EXPECT_EQ(rendered.attachments[0].size, 9u);
    EXPECT_EQ(AttachmentBytes(stored, rendered.attachments[0].partIndex), "%PDF-1.4\n");
    EXPECT_EQ(rendered.attachments[1].name, "part 3");
    EXPECT_EQ(AttachmentBytes(stored, rendered.attachments[1].partIndex), "q=p");
    EXPECT_FALSE(AttachmentBytes(stored, 3).has_value());
    EXPECT_FALSE(Contains(rendered.Text(), "JVBERi0x"));
}

// Sizes of base64 attachments are counted without decoding; they must match the bytes saved.
TEST(RenderMessage, AttachmentSizeIsTheDecodedSize) {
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
        EXPECT_EQ(rendered.attachments[0].size, AttachmentBytes(stored, 0)->size());
    }
}

// Broken mail opens with what could be read; nothing crashes or hangs.
TEST(RenderMessage, BadInput) {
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
        EXPECT_TRUE(rendered.isMime);
        EXPECT_TRUE(Contains(rendered.Text(), c.shown)) << rendered.Text().substr(0, 500);
    }
}

TEST(RenderMessage, LongHeaderIsCutWithANote) {
    const RenderedMessage rendered =
        RenderMessage(Mime("Subject: " + std::string(3 << 20, 's') + "\n\nbody\n"));
    EXPECT_TRUE(rendered.bodyCut);
    EXPECT_TRUE(Contains(rendered.headers, "s [cut here: Source shows all of it]\n"));
    EXPECT_LT(rendered.headers.size(), (2u << 20) + 100);
    EXPECT_EQ(rendered.body, "body\n");
}

TEST(RenderMessage, LongTextIsCutWithANote) {
    std::string line(99, 'x');
    line += '\n';
    std::string text;
    while (text.size() < (3 << 20)) {
        text += line;
    }
    const RenderedMessage rendered =
        RenderMessage(Mime("Content-Type: text/plain\n\n" + text + "end\n"));
    EXPECT_TRUE(rendered.bodyCut);
    EXPECT_LE(rendered.body.size(), (1u << 20) + 200);
    EXPECT_TRUE(Contains(rendered.body, line + "[This part is longer than 1 MB"));
    EXPECT_FALSE(Contains(rendered.body, "end"));
}

}  // namespace

namespace {

// Mail files written with CR LF line ends read the same as with LF.
TEST(RenderMessage, CrLfLineEndsReadAsLf) {
    const std::string lf = Mime(
        "Subject: =?utf-8?q?a?=\n =?utf-8?q?b?=\nContent-Type: multipart/mixed; boundary=b\n\n"
        "--b\nContent-Type: text/plain; format=flowed\n\nsoft \nbreak\n--b\n"
        "Content-Type: image/png\nContent-Transfer-Encoding: base64\n\nAAEC\nAwQF\n--b--\n");
    std::string crlf;
    for (char c : lf) {
        crlf += c == '\n' ? "\r\n" : std::string(1, c);
    }
    const RenderedMessage fromLf = RenderMessage(lf);
    const RenderedMessage fromCrLf = RenderMessage(crlf);
    EXPECT_EQ(fromLf.Text(), fromCrLf.Text());
    EXPECT_TRUE(Contains(fromCrLf.Text(), "Subject: ab\n\nsoft break\n"));
    ASSERT_EQ(fromCrLf.attachments.size(), 1u);
    EXPECT_EQ(fromCrLf.attachments[0].size, 6u);
}

}  // namespace
