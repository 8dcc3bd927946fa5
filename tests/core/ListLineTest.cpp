// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "MsgFields.h"
#include "mailstore/ListLine.h"

using namespace tolva;
using namespace std::string_literals;

namespace {

// A name before an angle address is kept with its trailing blank. A bare address gives its local
// part, ending at % or @, after leading blanks. Quotes are dropped even without a closing one. An
// address with no usable name comes back whole. The result stops at a NUL and holds at most 99
// bytes.
TEST(ListLine, DisplayName) {
    const std::pair<std::string, std::string> cases[] = {
        {"Amy Adams <amy@x.org>", "Amy Adams "},
        {"  amy@x.org", "amy"},
        {"amy%gate@x.org", "amy"},
        {"\"Adams, Amy\" <amy@x.org>", "Adams, Amy"},
        {"\"Adams, Amy", "Adams, Amy"},
        {"<amy@x.org>", "<amy@x.org>"},
        {" \"\" <amy@x.org>", " \"\" <amy@x.org>"},
        {"", ""},
        {std::string(150, 'n'), std::string(99, 'n')},
        {"Amy\0 Hidden <a@b>"s, "Amy"},
    };
    for (const auto& [address, name] : cases) {
        EXPECT_EQ(DisplayName(address), name) << address;
    }
}

// The address is the text inside the brackets, running to the end when no ">" closes it, with no
// length cap. Without brackets, it is the input after leading blanks.
TEST(ListLine, AngleAddressAndSkipBlanks) {
    const std::pair<std::string, std::string> cases[] = {
        {"Amy <amy@x.org>", "amy@x.org"},
        {" \t amy@x.org (Amy)", "amy@x.org (Amy)"},
        {"Amy <amy@x.org", "amy@x.org"},
        {"Amy <>", ""},
        {"<" + std::string(150, 'a') + ">", std::string(150, 'a')},
    };
    for (const auto& [address, bare] : cases) {
        EXPECT_EQ(AngleAddress(address), bare) << address;
    }
    EXPECT_EQ(SkipBlanks(" \t x y"), "x y");
    EXPECT_EQ(SkipBlanks(" \t "), "");
}

// Tab-separated columns: the index plus one, zero-padded to three digits but never cut (1233 gives
// 1234), a read mark Y/N, a D for deleted, then date, name and subject padded or cut to 11, 25 and
// 40 bytes. The subject stops at a NUL.
TEST(ListLine, FormatListLine) {
    struct Case {
        MsgFields msg;
        size_t index;
        std::string line;
    };
    const Case cases[] = {
        {{.isRead = true,
          .from = "Amy Adams <amy@x.org>",
          .date = " Mon, 1 Jan 2024 10:00:00 +0000",
          .subject = "  Hello there"},
         6,
         "007:\tY \tMon, 1 Jan \tAmy Adams                \tHello there" + std::string(29, ' ')},
        {{.isDeleted = true},
         1233,
         "1234:\tND\t" + std::string(11, ' ') + "\t" + std::string(25, ' ') + "\t" +
             std::string(40, ' ')},
        {{.from = "<" + std::string(40, 'x') + ">", .subject = std::string(50, 's')},
         0,
         "001:\tN \t" + std::string(11, ' ') + "\t<" + std::string(24, 'x') + "\t" +
             std::string(40, 's')},
        {{.subject = "a\0b"s},
         0,
         "001:\tN \t" + std::string(11, ' ') + "\t" + std::string(25, ' ') + "\ta" +
             std::string(39, ' ')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatListLine(c.msg, c.index), c.line);
    }
    // 4 for "007:", 2 for "Y ", 11, 25 and 40 for the columns, and 4 tabs make 86.
    EXPECT_EQ(FormatListLine(cases[0].msg, 6).size(), 86u);
}

}  // namespace
