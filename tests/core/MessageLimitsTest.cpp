// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "mime/MessageRendering.h"
#include "mime/MimeDocument.h"

using namespace tolva;

namespace {

std::string Mime(const std::string& headersAndBody) {
    // A From separator line plus MIME-Version and From headers; the caller adds the remaining
    // headers, a blank line and the body.
    return "From a@example.org Mon Mar  4 10:00:00 2024\nMIME-Version: 1.0\nFrom: a@example.org\n" +
           headersAndBody;
}

std::string Attachment(const std::string& boundary, size_t n) {
    // One base64 part named after n. The checks below expect its decoded body to be three bytes,
    // ABC.
    return "--" + boundary +
           "\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
           "Content-Disposition: attachment; filename=\"f" +
           std::to_string(n) + ".bin\"\n\nQUJD\n";
}

std::string Attachments(const std::string& boundary, size_t from, size_t to) {
    // Parts numbered from up to, but not including, to.
    std::string parts;
    for (size_t n = from; n < to; ++n) {
        parts += Attachment(boundary, n);
    }
    return parts;
}

// The blank line ends the top-level headers.
const std::string kMixed = "Content-Type: multipart/mixed; boundary=\"b\"\n\n";

// A message with more parts than are read shows the first ones whole, and a line saying how
// many more there are; "--" lines that are no delimiters never cut a text short.
TEST(MessageLimits, PartsBeyondTheLimitAreCountedNotRead) {
    const size_t limit = MimeDocument::kMaxParts;
    std::string patch;
    for (int i = 0; i < 5000; ++i) {
        patch += "--- a/file" + std::to_string(i) + "\n+++ b/file\n";
    }
    // In the first case there are 3000 parts, and the text takes one of the limit's places, so
    // limit - 1 attachments are listed. In the second case the nested multipart holds 10 parts; it
    // is counted by those, together with 3000 + 1 outer attachments, making 3011 leaves. The patch
    // case writes 5000 pairs of lines that start with dashes but never match the delimiter --b, so
    // the text must run to its end.
    struct Case {
        const char* name;
        std::string message;
        size_t attachments;
        size_t notShown;
        std::string shown;  // a text the body must hold
    };
    const Case cases[] = {
        {.name = "a text and 2999 attachments",
         .message = Mime(kMixed + "--b\nContent-Type: text/plain\n\nSee the files.\n" +
                         Attachments("b", 0, 2999) + "--b--\n"),
         .attachments = limit - 1,
         .notShown = 2000,
         .shown = "See the files.\n"},
        {.name = "a part holding parts beyond the limit counts its parts, not itself",
         .message =
             Mime(kMixed + Attachments("b", 0, 3000) +
                  "--b\nContent-Type: multipart/mixed;\n boundary=inner\n\n" +
                  Attachments("inner", 0, 10) + "--inner--\n" + Attachment("b", 3000) + "--b--\n"),
         .attachments = limit,
         .notShown = 3011 - limit,
         .shown = ""},
        {.name = "just over the limit",
         .message = Mime(kMixed + Attachments("b", 0, limit + 1) + "--b--\n"),
         .attachments = limit,
         .notShown = 1,
         .shown = ""},
        {.name = "just at the limit",
         .message = Mime(kMixed + Attachments("b", 0, limit) + "--b--\n"),
         .attachments = limit,
         .notShown = 0,
         .shown = ""},
        {.name = "a patch of 10,000 lines that start with --",
         .message = Mime(kMixed + "--b\nContent-Type: text/plain\n\n" + patch + "end of patch\n" +
                         Attachments("b", 0, 2) + "--b--\n"),
         .attachments = 2,
         .notShown = 0,
         .shown = "--- a/file4999\n+++ b/file\nend of patch\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RenderedMessage rendered = RenderMessage(c.message);
        ASSERT_EQ(rendered.attachments.size(), c.attachments);
        EXPECT_EQ(rendered.partsNotShown, c.notShown);
        EXPECT_NE(rendered.body.find(c.shown), std::string::npos);
        // One part left out gets the singular wording; any other number gets the plural.
        const std::string note = c.notShown == 1
                                     ? "[and 1 more part, not shown: Source shows it]\n"
                                     : "[and " + std::to_string(c.notShown) +
                                           " more parts, not shown: Source shows all of them]\n";
        const std::string text = rendered.Text();
        // The note ends the text exactly when some parts were left out.
        EXPECT_EQ(text.ends_with(note), c.notShown > 0) << text.substr(text.size() - 200);
        // Every part listed is whole, the last one too.
        for (const size_t i : {size_t{0}, c.attachments - 1}) {
            // Checks the first and the last attachment listed: both must be whole three-byte
            // parts, so the limit falls between parts, never inside one.
            ASSERT_LT(i, rendered.attachments.size());
            const AttachmentInfo& last = rendered.attachments[i];
            EXPECT_EQ(last.size, 3u);
            EXPECT_EQ(AttachmentBytes(c.message, last.partIndex), "ABC");
        }
    }
}

// Multiparts nested far deeper than they are opened: the message is read no further than
// the first level too deep, and the parts not read are counted.
TEST(MessageLimits, DeepNestingIsNotReadToTheBottom) {
    std::string nested;
    // Each level opens a multipart whose first part starts another, 5000 deep, with one text part
    // at the very bottom.
    for (int i = 0; i < 5000; ++i) {
        nested += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n\n--b" +
                  std::to_string(i) + "\n";
    }
    const RenderedMessage rendered =
        RenderMessage(Mime(nested + "Content-Type: text/plain\n\ninnermost\n"));
    // No attachment is listed, because the innermost text part is never reached.
    EXPECT_TRUE(rendered.attachments.empty());
    EXPECT_GE(rendered.partsNotShown, 1u);
}

}  // namespace
