// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "OutgoingFixture.h"
#include "outgoing/AliasFileReader.h"

using namespace tolva;
using namespace tolva::testing;

namespace {

// Each line here probes one rule of the format: CRLF and LF endings both work, a tab or spaces
// start a continuation line, a blank line inside an entry does not end it, a "#" line does, names
// repeat in another case, one name has a byte beyond ASCII, and the text ends without LF.
const char kAliases[] =
    "# the office\r\n"
    "staff a@x, b@y\r\n"
    "\tc@z\r\n"
    "\r\n"
    "  d@w\r\n"
    "#\r\n"
    "\te@v\r\n"
    "bobby bob@q\n"
    "lonely\n"
    "blank , ,\n"
    "dup first@1\n"
    "DUP second@2\n"
    "name\xe9 8bit@h\n"
    "last x@l,\ty@l";  // no LF at the end

// Drains the reader: each NextAddress result is kept in file order until one comes back empty.
std::vector<std::string> Addresses(AliasFileReader& reader) {
    std::vector<std::string> all;
    while (std::optional<std::string> address = reader.NextAddress()) {
        all.push_back(*address);
    }
    return all;
}

}  // namespace

TEST(AliasFile, LookupFindsTheFirstEntryOfTheNameIgnoringAsciiCase) {
    struct Case {
        const char* name;
        bool found;
        std::vector<std::string> addresses;
    };
    // "bob" misses "bobby", so names match whole. "blank" is found with nothing, so empty pieces
    // between commas give no address. "e@v" follows a "#" line on a continuation line and starts
    // no entry.
    const Case cases[] = {
        {"STAFF", true, {"a@x", "b@y", "c@z", "d@w"}},  // blank line continues, "#" ends
        {"Staff", true, {"a@x", "b@y", "c@z", "d@w"}},
        {"bob", false, {}},
        {"bobby", true, {"bob@q"}},
        {"lonely", false, {}},  // a name alone is no alias
        {"blank", true, {}},
        {"dup", true, {"first@1"}},
        {"name\xc9", false, {}},  // only a to z fold
        {"name\xe9", true, {"8bit@h"}},
        {"last", true, {"x@l", "y@l"}},  // the last line needs no LF
        {"e@v", false, {}},
    };
    OutgoingProfile profile;
    profile.WriteAliases(kAliases);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh reader per case. After the addresses run out, or after a miss, the reader must
        // be closed again.
        AliasFileReader reader;
        EXPECT_EQ(reader.LookupAlias(c.name), c.found);
        EXPECT_EQ(Addresses(reader), c.addresses);
        EXPECT_FALSE(reader.IsOpen());
    }
}

// After ReadNextEntry the first NextAddress is the entry's name as written. So this walk lists
// "DUP" and the bare "lonely", which lookup passes over. A missing name shows as "?" and the test
// still runs on.
TEST(AliasFile, EntriesListTheirNamesFirst) {
    OutgoingProfile profile;
    profile.WriteAliases(kAliases);
    AliasFileReader reader;
    ASSERT_TRUE(reader.OpenAliasFile());
    std::vector<std::string> names;
    while (reader.ReadNextEntry()) {
        names.push_back(reader.NextAddress().value_or("?"));
    }
    reader.Close();
    EXPECT_EQ(names, (std::vector<std::string>{"staff", "bobby", "lonely", "blank", "dup", "DUP",
                                               "name\xe9", "last"}));
}

TEST(AliasFile, LongLinesAndEntriesAreReadWhole) {
    OutgoingProfile profile;
    std::string entry = "big";
    std::vector<std::string> expected;
    // Three hundred addresses, every seventh with a 400-byte host. Every fiftieth (i = 0, 50, ...)
    // starts a continuation line, so "big" stands alone on its line and is still an alias, and one
    // line holds 50 addresses of thousands of bytes.
    for (int i = 0; i < 300; ++i) {
        expected.push_back("user" + std::to_string(i) + "@" +
                           std::string(i % 7 == 0 ? 400 : 9, 'h'));
        entry += (i % 50 == 0 ? "\n\t" : ", ") + expected.back();
    }
    profile.WriteAliases(entry + "\nnext n@h\n");
    AliasFileReader reader;
    ASSERT_TRUE(reader.LookupAlias("big"));
    EXPECT_EQ(Addresses(reader), expected);
    ASSERT_TRUE(reader.LookupAlias("next"));
    EXPECT_EQ(Addresses(reader), std::vector<std::string>{"n@h"});
}

TEST(AliasFile, MissingFileFindsNothingAndAFailedLookupKeepsTheLastValues) {
    OutgoingProfile profile;
    AliasFileReader reader;
    // With no file, a lookup fails and leaves nothing to read.
    EXPECT_FALSE(reader.LookupAlias("staff"));  // no file yet
    EXPECT_EQ(reader.NextAddress(), std::nullopt);

    profile.WriteAliases(kAliases);
    ASSERT_TRUE(reader.LookupAlias("bobby"));
    // A miss right after a hit does not clear the hit's addresses, so "bob@q" is still read.
    EXPECT_FALSE(reader.LookupAlias("nobody"));
    EXPECT_EQ(Addresses(reader), std::vector<std::string>{"bob@q"});

    // The setting is read at every lookup, with backslashes taken as separators.
    OutgoingProfile::Set("AliasFile", profile.dir.Path() + "\\aliases");
    EXPECT_TRUE(reader.LookupAlias("dup"));
    OutgoingProfile::Set("AliasFile", "");
    EXPECT_FALSE(reader.LookupAlias("dup"));
    EXPECT_FALSE(reader.OpenAliasFile());
}

TEST(AliasFile, SkipTokenStepsOverOneTokenAndTheSeparatorsAfterIt) {
    struct Case {
        const char* text;
        size_t from;
        size_t to;
    };
    const Case cases[] = {
        {"a@b, c", 0, 5}, {"a@b, c", 5, 6},           {",, x", 0, 3},    {"abc", 0, 3},
        {"", 0, 0},       {"a\x0b\x0c\r\n\tb", 0, 6}, {"a\xa0 b", 0, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AliasFileReader::SkipToken(c.text, c.from), c.to) << c.text;
    }
}
