// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "OutgoingFixture.h"
#include "outgoing/Recipients.h"
#include "outgoing/ToEntry.h"

using namespace tolva;
using namespace tolva::testing;

// Each case shows how ToEntry splits an address: the user is the text before the first '@' and the
// host is the rest. The host falls back to the HostName setting when there is no '@' or nothing
// follows it. An address inside angle brackets wins over the name around it, and a comment,
// trailing junk or a line end cuts the host short.
TEST(ToEntry, SplitsTheAddressAtItsFirstAtSignAndFillsInTheHostName) {
    struct Case {
        const char* name;
        const char* text;
        const char* hostName;
        const char* user;
        const char* host;
    };
    const Case cases[] = {
        {.name = "bare name", .text = "bob", .hostName = "pc", .user = "bob", .host = "pc"},
        {.name = "ends in @", .text = "bob@", .hostName = "pc", .user = "bob", .host = "pc"},
        {.name = "starts with @",
         .text = "@mx.org",
         .hostName = "pc",
         .user = "",
         .host = "mx.org"},
        {.name = "two @", .text = "a@b@c", .hostName = "pc", .user = "a", .host = "b@c"},
        {.name = "inner blank stays",
         .text = "Ann Lee @x",
         .hostName = "pc",
         .user = "Ann Lee ",
         .host = "x"},
        {.name = "empty", .text = "", .hostName = "pc", .user = "", .host = "pc"},
        {.name = "no HostName", .text = "bob", .hostName = "", .user = "bob", .host = ""},
        {.name = "case kept",
         .text = "Bob@MX.Org",
         .hostName = "pc",
         .user = "Bob",
         .host = "MX.Org"},
        // The usual forms name the address inside; the host never holds > ) or blanks.
        {.name = "name and angle address",
         .text = "Dave Smith <dave@corp.example>",
         .hostName = "pc",
         .user = "dave",
         .host = "corp.example"},
        {.name = "address and comment",
         .text = "a@b (Ann)",
         .hostName = "pc",
         .user = "a",
         .host = "b"},
        {.name = "quoted name with comma and <",
         .text = "\"Lee, <Ann>\" <ann@mx.org>",
         .hostName = "pc",
         .user = "ann",
         .host = "mx.org"},
        {.name = "unclosed angle",
         .text = "Ann <ann@mx.org",
         .hostName = "pc",
         .user = "ann",
         .host = "mx.org"},
        {.name = "trailing junk", .text = "a@b c)", .hostName = "pc", .user = "a", .host = "b"},
        {.name = "line end ends the text",
         .text = "a@b\r\nBcc: x@y",
         .hostName = "pc",
         .user = "a",
         .host = "b"},
    };
    // TempProfile gives ProfileSettings a place to write to; every case then overwrites HostName,
    // so an earlier case's value never reaches the next entry.
    TempProfile profile;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The setting is written before the entry is built, because the entry reads it whenever
        // the text names no host.
        ProfileSettings::WriteSetting("HostName", c.hostName);
        ToEntry entry(c.text);
        EXPECT_EQ(entry.user, c.user);
        EXPECT_EQ(entry.host, c.host);
        // A freshly built entry is not queued in any of these cases.
        EXPECT_FALSE(entry.queued);
    }
}

// ParseRecipients splits on commas that are not inside quotes, angle brackets or parentheses, and
// drops empty pieces. If any piece is not an address, no addresses are returned and refused holds
// that piece without its surrounding blanks. For example, "a@b, Dave Smith" gives no addresses
// even though a@b is valid.
TEST(Recipients, TypedTextsGiveTheirAddressesOrTheFirstPieceThatIsNone) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> addresses;
        // An empty refused means every piece was taken as an address.
        const char* refused = "";
    };
    const Case cases[] = {
        {.name = "plain", .text = "bob@far", .addresses = {"bob@far"}},
        {.name = "local or alias name", .text = "staff", .addresses = {"staff"}},
        {.name = "several, commas in quotes, brackets and comments do not split",
         .text = " \"Last, First\" <f@x>, Dave <d@y>,e@z (Eve, E.) , <g@w>",
         .addresses = {"f@x", "d@y", "e@z", "g@w"}},
        {.name = "empty pieces dropped", .text = ", a@b,,", .addresses = {"a@b"}},
        {.name = "non-ASCII kept", .text = "m\xc3\xbcller@far", .addresses = {"m\xc3\xbcller@far"}},
        {.name = "a name without address",
         .text = "a@b, Dave Smith",
         .addresses = {},
         .refused = "Dave Smith"},
        {.name = "empty brackets", .text = "Dave <>", .addresses = {}, .refused = "Dave <>"},
        {.name = "no user", .text = "@far", .addresses = {}, .refused = "@far"},
        {.name = "two @", .text = "a@b@c", .addresses = {}, .refused = "a@b@c"},
        {.name = "group syntax",
         .text = "friends: a@b;",
         .addresses = {},
         .refused = "friends: a@b;"},
        {.name = "blank inside", .text = "a@b c", .addresses = {}, .refused = "a@b c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RecipientsParse parse = ParseRecipients(c.text);
        // Addresses are compared as a vector, so their order must match the order in which they
        // were typed.
        EXPECT_EQ(parse.addresses, c.addresses);
        EXPECT_EQ(parse.refused, c.refused);
    }
}

// FirstLine keeps the text before the first CR or LF. HoldsLineBreak counts CR, LF and NUL as
// breaks, but not a tab.
TEST(Recipients, LineEndsAreFoundAndCutOff) {
    EXPECT_EQ(FirstLine("Lunch\r\nBcc: x@y"), "Lunch");
    EXPECT_EQ(FirstLine("a\nb"), "a");
    EXPECT_EQ(FirstLine("whole"), "whole");
    EXPECT_TRUE(HoldsLineBreak("a\rb"));
    EXPECT_TRUE(HoldsLineBreak("a\nb"));
    // The explicit length of three keeps the NUL inside the string rather than ending the literal
    // there.
    EXPECT_TRUE(HoldsLineBreak(std::string("a\0b", 3)));
    EXPECT_FALSE(HoldsLineBreak("a\tb"));
}
