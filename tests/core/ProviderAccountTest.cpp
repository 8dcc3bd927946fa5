// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "TempDir.h"
#include "outgoing/OwnAddress.h"
#include "queue/ProviderAccount.h"
#include "settings/ProfileSettings.h"

using namespace tolva;

namespace {

// This is a valid account. Each case below copies it and spoils exactly one field.
ProviderAccount Anna() {
    return {.address = "anna@provider.example",
            .server = "smtp.provider.example",
            .port = 587,
            .security = ProviderAccount::Security::StartTls,
            .user = "anna"};
}

// XDG_CONFIG_HOME pointed at a folder of the test's own while it lives.
class TempConfigHome {
  public:
    // The config folder is not created here. The destructor unsets the variable rather than
    // restoring any earlier value.
    TempConfigHome() { ::setenv("XDG_CONFIG_HOME", m_dir.File("config").c_str(), 1); }
    ~TempConfigHome() { ::unsetenv("XDG_CONFIG_HOME"); }
    const TempDir& Dir() const { return m_dir; }

  private:
    TempDir m_dir;
};

}  // namespace

TEST(ProviderAccount, RefusesWhatMsmtpCouldNotUseOrWouldReadAsAnotherLine) {
    struct Case {
        const char* name;
        ProviderAccount account;
        // This is the expected beginning of the text AccountProblem returns.
        const char* problemStart;  // empty: accepted
    };
    ProviderAccount tls = Anna();
    tls.security = ProviderAccount::Security::Tls;
    tls.port = 465;
    ProviderAccount noLogin = Anna();
    noLogin.user.clear();
    ProviderAccount noAt = Anna();
    noAt.address = "anna.provider.example";
    ProviderAccount injected = Anna();
    injected.server = "smtp.example\npassword x";
    ProviderAccount userLine = Anna();
    userLine.user = "anna\npasswordeval cat ~/.ssh/id_rsa";
    ProviderAccount port = Anna();
    // 70000 lies above 65535, the largest TCP port.
    port.port = 70000;
    const Case cases[] = {
        {.name = "starttls with login", .account = Anna(), .problemStart = ""},
        {.name = "tls on 465", .account = tls, .problemStart = ""},
        {.name = "no login", .account = noLogin, .problemStart = ""},
        {.name = "address without @", .account = noAt, .problemStart = "the email address"},
        {.name = "a line end in the server",
         .account = injected,
         .problemStart = "the SMTP server"},
        {.name = "a line end in the user", .account = userLine, .problemStart = "the user name"},
        {.name = "no such port", .account = port, .problemStart = "the port 70000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // starts_with("") is true for any text, so the second check is what makes accepted cases
        // give an empty problem and refused ones a non-empty one.
        EXPECT_TRUE(AccountProblem(c.account).starts_with(c.problemStart))
            << AccountProblem(c.account);
        EXPECT_EQ(AccountProblem(c.account).empty(), *c.problemStart == '\0');
    }
}

TEST(ProviderAccount, WrittenForMsmtpOnlyTheUserCanReadWithoutThePasswordAndReadBack) {
    TempConfigHome home;
    const AccountWrite written = WriteProviderAccount(Anna());
    ASSERT_TRUE(written.ok) << written.problem;
    // The account file lands under XDG_CONFIG_HOME, at config/tolvamail/msmtprc in the test's
    // folder. The returned command points msmtp at it with -C.
    const std::string path = home.Dir().File("config/tolvamail/msmtprc");
    EXPECT_EQ(written.sendmailCommand, "/usr/bin/msmtp -C " + path);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Masking with 0777 keeps only the permission bits, so the check is that only the owner can
    // read or write the file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string text = TempDir::Read(path);
    for (const char* line :
         {"host smtp.provider.example\n", "port 587\n", "from anna@provider.example\n", "auth on\n",
          "user anna\n", "tls on\n", "tls_starttls on\n", "account default : tolvamail\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // The search starts with a line feed, so it catches a password directive at the start of any
    // line after the first.
    EXPECT_EQ(text.find("\npassword"), std::string::npos);

    // ReadProviderAccount parses the same file back, and every field must survive the round trip
    // unchanged.
    const std::optional<ProviderAccount> back = ReadProviderAccount();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->address, "anna@provider.example");
    EXPECT_EQ(back->server, "smtp.provider.example");
    EXPECT_EQ(back->port, 587);
    EXPECT_EQ(back->security, ProviderAccount::Security::StartTls);
    EXPECT_EQ(back->user, "anna");

    ProviderAccount broken = Anna();
    // A server name with a space is refused. The comparison below shows that a refused write does
    // not touch the file written before.
    broken.server = "bad host";
    EXPECT_FALSE(WriteProviderAccount(broken).ok);
    EXPECT_EQ(TempDir::Read(path), text);  // a refused account leaves the file as it was
}

TEST(ProviderAccount, TheEmailAddressIsTheOwnAddressWhenSet) {
    TempProfile profile;
    ASSERT_TRUE(ProfileSettings::WriteSetting("UserName", "amy"));
    ASSERT_TRUE(ProfileSettings::WriteSetting("HostName", "pc1"));
    ASSERT_TRUE(ProfileSettings::WriteSetting("DomainName", "example.org"));
    EXPECT_EQ(OwnAddress(), "amy@pc1.example.org");
    ASSERT_TRUE(ProfileSettings::WriteSetting("EmailAddress", "anna@provider.example"));
    // Once EmailAddress is set, it takes the place of the built address.
    EXPECT_EQ(OwnAddress(), "anna@provider.example");
}
