// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "TempDir.h"
#include "platform/IniFile.h"
#include "settings/ProfileSettings.h"

using namespace tolva;

// The section and key match whatever their case. Spaces around the key and value are trimmed and
// the quotes around bob are dropped. Of the two HostName entries in [mail], the first one (pc1) is
// read, and the HostName in [Net] is never seen. A missing key or section gives nullopt.
TEST(IniFile, ReadsValuesByCaseInsensitiveNames) {
    const std::string ini =
        "; transport settings\r\n[Net]\r\nHostName=other\r\n[mail]\r\n"
        "  hostname = pc1 \r\nUserName=\"bob\"\r\nHostName=second\r\n";
    EXPECT_EQ(ReadIniValue(ini, "Mail", "HostName"), "pc1");
    EXPECT_EQ(ReadIniValue(ini, "MAIL", "username"), "bob");
    EXPECT_EQ(ReadIniValue(ini, "Mail", "AliasFile"), std::nullopt);
    EXPECT_EQ(ReadIniValue(ini, "Other", "HostName"), std::nullopt);
}

TEST(IniFile, WritesOneEntryKeepingEverythingElse) {
    struct Case {
        const char* name;
        std::string before;
        std::string key;
        std::string value;
        std::string after;
    };
    // Each row is the file before, the key and value written into [Mail], and the whole file
    // expected after. Existing line ends are kept, a new key goes after the section's last entry,
    // a missing final LF is added before a new section, and a commented-out key is not replaced.
    const Case cases[] = {
        {"empty file: CR LF, as profiles are", "", "UserName", "amy", "[Mail]\r\nUserName=amy\r\n"},
        {"replace in place, CR LF kept", "; c\r\n[Net]\r\nA=1\r\n[Mail]\r\nusername=old\r\nB=2\r\n",
         "UserName", "amy", "; c\r\n[Net]\r\nA=1\r\n[Mail]\r\nUserName=amy\r\nB=2\r\n"},
        {"add to section before blank line", "[Mail]\nB=2\n\n[Net]\nA=1\n", "MailDir", "/m",
         "[Mail]\nB=2\nMailDir=/m\n\n[Net]\nA=1\n"},
        {"new section after last line without LF", "[Net]\nA=1", "AliasFile", "",
         "[Net]\nA=1\n[Mail]\nAliasFile=\n"},
        {"comment naming the key is not an entry", "[Mail]\n;UserName=x\n", "UserName", "y",
         "[Mail]\n;UserName=x\nUserName=y\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WithIniValue(c.before, "Mail", c.key, c.value), c.after);
    }
}

TEST(ProfileSettings, MissingFileReadsEmptyAndLongValuesStayWhole) {
    TempProfile profile;
    // Reading with no profile file gives an empty string rather than failing.
    EXPECT_EQ(ProfileSettings::ReadSetting("UserName"), "");

    // The value is 131 characters long; it must be read back whole, under a key spelled in lower
    // case.
    const std::string longPath = "/home/user/" + std::string(120, 'd');
    ASSERT_TRUE(ProfileSettings::WriteSetting("MailDir", longPath));
    EXPECT_EQ(ProfileSettings::ReadSetting("maildir"), longPath);

    ASSERT_TRUE(ProfileSettings::WriteSetting("AliasFile", ""));
    EXPECT_EQ(ProfileSettings::ReadSetting("AliasFile"), "");
    // A profile the write creates has CR LF line ends, as the first start's has.
    EXPECT_EQ(TempDir::Read(profile.IniPath()),
              "[Mail]\r\nMailDir=" + longPath + "\r\nAliasFile=\r\n");
}

TEST(ProfileSettings, WriteKeepsTransportSectionsAndRefusesLineBreaks) {
    TempProfile profile;
    const std::string before = "[Transport]\r\nPort=25\r\n[Mail]\r\nHostName=pc\r\nUserName=a\r\n";
    profile.Dir().Write("TOLVASYS.INI", before);
    ASSERT_TRUE(ProfileSettings::WriteSetting("UserName", "bob"));
    EXPECT_EQ(TempDir::Read(profile.IniPath()),
              "[Transport]\r\nPort=25\r\n[Mail]\r\nHostName=pc\r\nUserName=bob\r\n");
    // A value holding a line feed is refused, so it cannot add a second line such as MailQueue to
    // the file; the next line checks that nothing of it was written.
    EXPECT_FALSE(ProfileSettings::WriteSetting("UserName", "x\nMailQueue=/tmp"));
    EXPECT_EQ(ProfileSettings::ReadSetting("MailQueue"), "");
}

TEST(ProfileSettings, WriteThroughASymbolicLinkKeepsTheLink) {
    TempProfile profile;
    const std::string real = profile.Dir().Write("kept.ini", "[Mail]\r\nUserName=a\r\n");
    // This makes the profile path a symbolic link to kept.ini. The write must change the target's
    // contents and leave the link in place.
    ASSERT_EQ(::symlink(real.c_str(), profile.IniPath().c_str()), 0);
    ASSERT_TRUE(ProfileSettings::WriteSetting("UserName", "bob"));
    EXPECT_TRUE(std::filesystem::is_symlink(profile.IniPath()));
    EXPECT_EQ(TempDir::Read(real), "[Mail]\r\nUserName=bob\r\n");
}
