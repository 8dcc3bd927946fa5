// SPDX-License-Identifier: GPL-3.0-or-later
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QListView>
#include <QtTest>
#include <fstream>

#include "TempDir.h"
#include "UiTestSupport.h"
#include "outgoing/AliasFileReader.h"
#include "platform/File.h"
#include "settings/FirstProfile.h"
#include "settings/OwnState.h"
#include "settings/ProfileSettings.h"
#include "settings/WindowState.h"
#include "ui/CommandLine.h"
#include "ui/main/MailListWindow.h"
#include "ui/main/MessageListModel.h"

using namespace tolva;

namespace {

// Sets an environment variable for the life of the object.
class EnvironmentValue {
  public:
    EnvironmentValue(const char* name, const std::string& value) : m_name(name) {
        const char* previous = std::getenv(name);
        m_had = previous != nullptr;
        // The old value is copied before setenv is called, because a later setenv may overwrite
        // the string getenv returned; m_had tells an unset variable from one set to empty.
        m_previous = m_had ? previous : "";
        ::setenv(name, value.c_str(), 1);
    }
    // Restores the old value, or removes the variable if it had none; objects of this class in one
    // scope are destroyed in reverse order, so nested ones restore correctly.
    ~EnvironmentValue() {
        if (m_had) {
            ::setenv(m_name, m_previous.c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

  private:
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // string literal.
    const char* m_name;
    std::string m_previous;
    bool m_had;
};

// A user with nothing yet: an empty home, no data folder, no profile folder.
struct FreshUser {
    // Declared first so it exists before the members below use dir.File, and is destroyed last,
    // after the variables are restored.
    TempDir dir;
    // Only the home folder is made (329); the data and profile folders do not exist, so
    // first-start code must make them and their parents.
    EnvironmentValue home{"HOME", dir.File("home")};
    EnvironmentValue data{"XDG_DATA_HOME", dir.File("data")};
    EnvironmentValue profile{"TOLVAMAIL_HOME", dir.File("config/tolvamail")};
    // Set to empty, so no mailbox is opened at start.
    EnvironmentValue mail{"MAIL", ""};  // no mailbox opened at start
    FreshUser() { ::mkdir(dir.File("home").c_str(), 0755); }
    // The profile lies in the folder TOLVAMAIL_HOME names.
    std::string Profile() const { return dir.File("config/tolvamail/TOLVASYS.INI"); }
};

// True only for a folder whose permission bits, special bits included, equal the given mode
// exactly.
bool IsFolder(const std::string& path, mode_t mode) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           (info.st_mode & 07777) == mode;
}

// Plays the transport writing its own profile while ours is being made.
std::string g_profileWrittenMeanwhile;
// Called on each file change once SetFileChangeHook installs it (398); it writes a one-line
// profile only while the path is set and no file is there yet, so it acts at most once.
void WriteProfileMeanwhile() {
    if (!g_profileWrittenMeanwhile.empty() && !FileExists(g_profileWrittenMeanwhile)) {
        std::ofstream(g_profileWrittenMeanwhile, std::ios::binary) << "[Net]\r\n";
    }
}

// Two messages with no Status header, so the window's title counts two unread.
const char kMailbox[] =
    "From amy@example.org Mon Jan  1 10:00:00 2024\r\nSubject: one\r\n\r\nHi\r\n"
    "From bob@example.org Mon Jan  1 11:00:00 2024\r\nSubject: two\r\n\r\nHo\r\n";

}  // namespace

class StartUpTest : public QObject {
    Q_OBJECT
  private slots:
    void firstStartWritesAWorkingProfile();
    void firstStartOfTheProgramSaysSoOnce();
    void anExistingProfileOrAliasFileIsNeverChanged();
    void commandLineCases();
    void fileNamedOnTheCommandLineIsOpened();
    void withoutAFileTheStartingMailFileIsOpened();
};

void StartUpTest::firstStartWritesAWorkingProfile() {
    FreshUser user;
    // Every path is under the fresh folders, and none exists yet.
    const ProfileValues values{.userName = "amy",
                               .hostName = "pc1",
                               .domainName = ".example.org",
                               .mailDir = user.dir.File("home/Mail"),
                               .mailQueue = user.dir.File("data/tolvamail/queue"),
                               .aliasFile = user.dir.File("home/Mail/aliases")};
    // With no profile file this is a first start.
    QVERIFY(IsFirstStart());
    const FirstProfileResult result = MakeFirstProfile(values);
    QVERIFY(result.created);
    QVERIFY(result.problems.empty());
    QCOMPARE(result.path, user.Profile());
    // One Mail section with CRLF line ends; SentMailFile is derived from the mail folder:
    // "<mailDir>/sent".
    QCOMPARE(TempDir::Read(user.Profile()),
             "[Mail]\r\nUserName=amy\r\nHostName=pc1\r\nDomainName=.example.org\r\nMailDir=" +
                 values.mailDir + "\r\nMailQueue=" + values.mailQueue + "\r\nAliasFile=" +
                 values.aliasFile + "\r\nSentMailFile=" + values.mailDir + "/sent\r\n");
    // Both folders are made with mode 0700, parents too: data/tolvamail did not exist.
    QVERIFY(IsFolder(values.mailDir, 0700));
    QVERIFY(IsFolder(values.mailQueue, 0700));
    // The new alias file holds only the comment line.
    QCOMPARE(TempDir::Read(values.aliasFile), std::string(kAliasFileComment));
    // Once the profile exists this is no longer a first start.
    QVERIFY(!IsFirstStart());
    // The settings read back, and the alias file holds no entry: its line is a comment.
    QCOMPARE(ProfileSettings::ReadSetting("DomainName"), std::string(".example.org"));
    AliasFileReader aliases;
    QVERIFY(aliases.OpenAliasFile());
    // The file opens, but its only line is a comment, so there is no entry.
    QVERIFY(!aliases.ReadNextEntry());

    // Asked again, nothing is made or changed.
    {
        // A profile another program writes while ours is made is the one that stays.
        FreshUser racing;
        ::mkdir(racing.dir.File("config").c_str(), 0700);
        ::mkdir(racing.dir.File("config/tolvamail").c_str(), 0700);
        // The hook writes this profile while MakeFirstProfile is at work, in the profile folder
        // made just above.
        g_profileWrittenMeanwhile = racing.Profile();
        SetFileChangeHook(WriteProfileMeanwhile);
        const FirstProfileResult raced = MakeFirstProfile(values);
        // The hook and the path are cleared at once, so later file changes write nothing.
        SetFileChangeHook(nullptr);
        g_profileWrittenMeanwhile.clear();
        // Not created and no problem reported: the profile that appeared first is kept whole.
        QVERIFY(!raced.created);
        QVERIFY(raced.problems.empty());
        QCOMPARE(TempDir::Read(racing.Profile()), std::string("[Net]\r\n"));
    }
    // Out of the racing block the variables point to user's folders again; a second call with
    // another user name keeps amy.
    ProfileValues other = values;
    other.userName = "bob";
    const FirstProfileResult again = MakeFirstProfile(other);
    QVERIFY(!again.created);
    QVERIFY(again.problems.empty());
    QCOMPARE(ProfileSettings::ReadSetting("UserName"), std::string("amy"));
}

void StartUpTest::firstStartOfTheProgramSaysSoOnce() {
    // Made before the application, so the application starts in the empty home.
    FreshUser user;
    TestApplication test;
    test.app->InitMainWindow();
    // With no file named and no profile, start-up writes the profile from the machine's values and
    // says so in a single Information box that names the profile and the sent mail file.
    test.app->StartUp({});
    QCOMPARE(test.prompter.boxes.size(), size_t{1});
    const ScriptedPrompter::Box& box = test.prompter.boxes[0];
    QCOMPARE(box.caption, std::string("Information"));
    QVERIFY(box.icon == BoxIcon::Information);
    QVERIFY(box.text.find(user.Profile()) != std::string::npos);
    QVERIFY(box.text.find("Sent mail ") != std::string::npos);

    // The machine's own values: the login name, a short host name, a domain with its dot.
    const passwd* login = ::getpwuid(::geteuid());
    QVERIFY(login != nullptr);
    QCOMPARE(ProfileSettings::ReadSetting("UserName"), std::string(login->pw_name));
    const std::string host = ProfileSettings::ReadSetting("HostName");
    // The host name is short, with no dot; the domain is empty, or a dot followed by at least one
    // more character.
    QVERIFY(!host.empty() && host.find('.') == std::string::npos);
    const std::string domain = ProfileSettings::ReadSetting("DomainName");
    QVERIFY(domain.empty() || (domain.size() > 1 && domain[0] == '.'));
    // The defaults come from HOME and XDG_DATA_HOME: home/Mail, data/tolvamail/queue and
    // home/Mail/aliases.
    QCOMPARE(ProfileSettings::ReadSetting("MailDir"), user.dir.File("home/Mail"));
    QCOMPARE(ProfileSettings::ReadSetting("MailQueue"), user.dir.File("data/tolvamail/queue"));
    QCOMPARE(ProfileSettings::ReadSetting("AliasFile"), user.dir.File("home/Mail/aliases"));
    // The profile folder is made with mode 0700.
    QVERIFY(IsFolder(user.dir.File("config/tolvamail"), 0700));

    const std::string written = TempDir::Read(user.Profile());
    // A second start shows no further box and leaves the file byte for byte as it was.
    test.app->StartUp({});
    QCOMPARE(test.prompter.boxes.size(), size_t{1});
    QCOMPARE(TempDir::Read(user.Profile()), written);
}

void StartUpTest::anExistingProfileOrAliasFileIsNeverChanged() {
    {
        // The transport's profile without a Mail section is still a profile: left alone.
        FreshUser user;
        ::mkdir(user.dir.File("config").c_str(), 0700);
        ::mkdir(user.dir.File("config/tolvamail").c_str(), 0700);
        const std::string transport = "[Net]\r\nHostName=transport\r\n";
        user.dir.Write("config/tolvamail/TOLVASYS.INI", transport);
        TestApplication test;
        test.app->InitMainWindow();
        test.app->StartUp({});
        // No first-start box: a profile file of any content counts as existing.
        QVERIFY(test.prompter.boxes.empty());
        QVERIFY(!MakeFirstProfile(MachineProfileValues()).created);
        QCOMPARE(TempDir::Read(user.Profile()), transport);
        // Nothing else is made either: not even the mail folder.
        QVERIFY(!FileExists(user.dir.File("home/Mail")));
    }
    {
        FreshUser user;
        ::mkdir(user.dir.File("home/Mail").c_str(), 0755);
        const std::string aliases = "team amy, bob\r\n";
        user.dir.Write("home/Mail/aliases", aliases);
        // A profile is still created, but the alias file already there keeps its text, and the
        // folder keeps its 0755 mode (468).
        QVERIFY(MakeFirstProfile(MachineProfileValues()).created);
        QCOMPARE(TempDir::Read(user.dir.File("home/Mail/aliases")), aliases);
        QVERIFY(IsFolder(user.dir.File("home/Mail"), 0755));
    }
    {
        // What cannot be made is said; the profile is still written.
        FreshUser user;
        // A plain file stands where the mail folder should be made.
        user.dir.Write("home/Mail", "a file where the folder should be");
        const ProfileValues values = MachineProfileValues();
        const FirstProfileResult result = MakeFirstProfile(values);
        QVERIFY(result.created);
        // Both the folder and the alias file inside it fail, yet the profile is written.
        QCOMPARE(result.problems.size(), size_t{2});  // the folder, and the alias file in it
        ScriptedPrompter prompter;
        // The report is one Exclamation box, not an Information box, naming the folder it could
        // not make.
        ReportFirstProfile(prompter, nullptr, result, values);
        QCOMPARE(prompter.boxes.size(), size_t{1});
        QVERIFY(prompter.boxes[0].icon == BoxIcon::Exclamation);
        QVERIFY(prompter.boxes[0].text.find("Cannot make the folder " + values.mailDir) !=
                std::string::npos);
    }
}

void StartUpTest::commandLineCases() {
    using Action = CommandLine::Action;
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        Action action;
        std::string file;
    };
    // Help beats unknown options and extra files, Version beats a file, "--" ends the options so
    // what follows is a file, Qt's own options are skipped with their values, and one missing its
    // value is an error.
    const Case cases[] = {
        {.name = "nothing", .arguments = {}, .action = Action::Run, .file = ""},
        {.name = "a file", .arguments = {"inbox"}, .action = Action::Run, .file = "inbox"},
        {.name = "help", .arguments = {"--help"}, .action = Action::Help, .file = ""},
        {.name = "short help", .arguments = {"-h"}, .action = Action::Help, .file = ""},
        {.name = "help wins",
         .arguments = {"--bogus", "x", "--help"},
         .action = Action::Help,
         .file = ""},
        {.name = "version",
         .arguments = {"inbox", "--version"},
         .action = Action::Version,
         .file = ""},
        {.name = "unknown long", .arguments = {"--bogus"}, .action = Action::Error, .file = ""},
        {.name = "unknown short",
         .arguments = {"-x", "inbox"},
         .action = Action::Error,
         .file = ""},
        {.name = "two files", .arguments = {"a", "b"}, .action = Action::Error, .file = ""},
        {.name = "empty name", .arguments = {""}, .action = Action::Error, .file = ""},
        {.name = "dash file",
         .arguments = {"--", "-inbox"},
         .action = Action::Run,
         .file = "-inbox"},
        {.name = "Qt's options are passed over",
         .arguments = {"-platform", "offscreen", "inbox", "--style", "Fusion", "-reverse"},
         .action = Action::Run,
         .file = "inbox"},
        {.name = "Qt's option without its value",
         .arguments = {"inbox", "-style"},
         .action = Action::Error,
         .file = ""},
        {.name = "help as a file",
         .arguments = {"--", "--help"},
         .action = Action::Run,
         .file = "--help"},
    };
    // Each case checks the action and the file, and that there is error text exactly when the
    // action is Error.
    for (const Case& c : cases) {
        const CommandLine line = ParseCommandLine(c.arguments);
        QVERIFY2(line.action == c.action, c.name);
        QVERIFY2(line.file == c.file, c.name);
        QVERIFY2(line.error.empty() == (c.action != Action::Error), c.name);
    }
    // The error text names the option it refused.
    QVERIFY(ParseCommandLine({"--bogus"}).error.find("--bogus") != std::string::npos);
}

void StartUpTest::fileNamedOnTheCommandLineIsOpened() {
    TempProfile profile;
    // Any profile key makes this no first start, so no first-start box can appear.
    ProfileSettings::WriteSetting("UserName", "amy");  // not a first start
    TempDir dir;
    dir.Write("inbox", kMailbox);
    // The relative name "./inbox" is resolved against the working folder at start; the title shows
    // the absolute path, and the old folder is restored right after.
    const std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    TestApplication test;
    test.app->InitMainWindow();
    test.app->StartUp("./inbox");
    std::filesystem::current_path(previous);
    MailListWindow& window = *test.app->MainWindow();
    QCOMPARE(window.Model().rowCount(), 2);
    QCOMPARE(window.windowTitle(), QString::fromStdString(dir.File("inbox")) + " (2 unread)");
    QVERIFY(test.prompter.boxes.empty());

    // A file that cannot be opened is named with the reason.
    ::mkdir(dir.File("folder").c_str(), 0700);
    // Mode 0 below takes away read permission.
    const std::string locked = dir.Write("locked", kMailbox);
    ::chmod(locked.c_str(), 0);
    std::vector<std::string> expected{
        "Cannot open mail file " + dir.File("missing") + ": there is no such file",
        "Cannot open mail file " + dir.File("folder") + ": it is a folder"};
    test.app->StartUp(dir.File("missing"));
    test.app->StartUp(dir.File("folder"));
    // A user who can still read the file (root) skips this case.
    if (::access(locked.c_str(), R_OK) != 0) {  // root reads it anyway
        test.app->StartUp(locked);
        expected.push_back("Cannot open mail file " + locked + ": no permission to read it");
    }
    // Texts lists the box texts in order; a file that fails to open leaves the one already open in
    // the window (571).
    QCOMPARE(test.prompter.Texts(), expected);
    QCOMPARE(window.Model().rowCount(), 2);
}

void StartUpTest::withoutAFileTheStartingMailFileIsOpened() {
    TempProfile profile;
    ProfileSettings::WriteSetting("UserName", "amy");  // not a first start
    TempDir dir;
    const std::string spool = dir.Write("spool", kMailbox);
    const std::string last = dir.Write("last", kMailbox);
    const std::string chosen = dir.Write("chosen", kMailbox);
    ::mkdir(dir.File("folder").c_str(), 0700);
    struct Case {
        const char* name;
        std::string mail;       // $MAIL
        std::string lastFile;   // remembered
        std::string startFile;  // the preference
        std::string opened;     // the window's title; empty: no file opened
    };
    // The start-file preference wins, then $MAIL, then the last file; a $MAIL that is missing or a
    // folder is passed over silently, and so is a missing last file.
    const Case cases[] = {
        {.name = "nothing", .mail = "", .lastFile = "", .startFile = "", .opened = ""},
        {.name = "$MAIL", .mail = spool, .lastFile = last, .startFile = "", .opened = spool},
        {.name = "$MAIL missing, the last file",
         .mail = dir.File("gone"),
         .lastFile = last,
         .startFile = "",
         .opened = last},
        {.name = "$MAIL a folder, the last file",
         .mail = dir.File("folder"),
         .lastFile = last,
         .startFile = "",
         .opened = last},
        {.name = "the last file gone: nothing, and nothing said",
         .mail = "",
         .lastFile = dir.File("gone"),
         .startFile = "",
         .opened = ""},
        {.name = "the preference first",
         .mail = spool,
         .lastFile = last,
         .startFile = chosen,
         .opened = chosen},
    };
    // Each case runs a new application with its own $MAIL; writing an empty value clears the
    // remembered key.
    for (const Case& c : cases) {
        EnvironmentValue mail("MAIL", c.mail);
        QVERIFY(OwnState::Write(OwnState::kLastFile, c.lastFile));
        QVERIFY(OwnState::Write(OwnState::kStartFile, c.startFile));
        TestApplication test;
        test.app->InitMainWindow();
        test.app->StartUp({});
        const QString title = test.app->MainWindow()->windowTitle();
        QVERIFY2(test.prompter.boxes.empty(), c.name);
        // With no file opened the title is the bare program name.
        QVERIFY2(c.opened.empty() ? title == "TolvaMail"
                                  : title == QString::fromStdString(c.opened) + " (2 unread)",
                 qPrintable(QString(c.name) + ": " + title));
    }
    // A file opened is the next start's last file; the preferences stay out of TOLVASYS.INI.
    {
        EnvironmentValue mail("MAIL", "");
        QVERIFY(OwnState::Write(OwnState::kStartFile, ""));
        TestApplication test;
        test.app->InitMainWindow();
        // A file named at start is recorded as the next start's last file.
        test.app->StartUp(spool);
        QCOMPARE(OwnState::Read(OwnState::kLastFile), spool);
    }
    // LastFile is kept in the window state file, never in the profile.
    QVERIFY(TempDir::Read(profile.IniPath()).find("LastFile") == std::string::npos);
    QVERIFY(TempDir::Read(WindowState::StatePath()).find("LastFile=" + spool) != std::string::npos);
}

QTEST_MAIN(StartUpTest)
#include "StartUpTest.moc"
