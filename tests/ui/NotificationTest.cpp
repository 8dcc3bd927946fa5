// SPDX-License-Identifier: GPL-3.0-or-later
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>
#include <fstream>

#include "TempDir.h"
#include "UiTestSupport.h"
#include "settings/OwnState.h"
#include "settings/WindowState.h"
#include "ui/CommandIds.h"
#include "ui/main/MailListWindow.h"

using namespace tolva;

// The desktop's notification service as the session bus offers it: records every Notify.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    // Stands in for the desktop notification service on a private D-Bus session bus, and checks
    // when and how the mail window notifies about new mail, and that its preferences are stored in
    // the program's own state file. initTestCase starts dbus-daemon, points
    // DBUS_SESSION_BUS_ADDRESS at it and exports NotificationServer there on a separate
    // connection; the program's Notify calls reach that object over the bus, which records each
    // one. The tests deliver mail by appending to the mailbox, call CheckForNewMail, and wait for
    // the recorded calls; the capabilities list chosen by a test decides whether the program sends
    // markup-escaped text.
    struct Call {
        QString appName;
        QString summary;
        QString body;
    };
    // Every Notify in arrival order; tests clear it or compare its size to count notifications.
    std::vector<Call> calls;
    // Returned by GetCapabilities; "body-markup" in this list makes the program escape From and
    // Subject.
    QStringList capabilities{"body"};

  public slots:
    // Matches the eight-argument Notify method; the application icon, replaced id, actions, hints
    // and timeout are ignored.
    uint Notify(const QString& appName, uint, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int) {
        calls.push_back({appName, summary, body});
        // The returned id is the number of calls so far, so the first notification gets 1 and
        // every later one a new id.
        return static_cast<uint>(calls.size());
    }
    QStringList GetCapabilities() { return capabilities; }
};

namespace {

const char kMailbox[] =
    "From amy@example.org Mon Jan  1 10:00:00 2024\r\nFrom: Amy <amy@example.org>\r\n"
    "Subject: one\r\n\r\nHi\r\n";

void Deliver(const std::string& path, const std::string& from, const std::string& subject) {
    // Opened in append mode and closed at the end of the statement, so the message is complete on
    // disk before the next check.
    std::ofstream(path, std::ios::binary | std::ios::app)
        << "From x@example.org Mon Jan  1 11:00:00 2024\r\nFrom: " << from
        << "\r\nSubject: " << subject << "\r\n\r\nNew\r\n";
}

}  // namespace

class NotificationTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void cleanupTestCase();
    void newMailIsNotifiedWhenAskedAndTheWindowIsNotActive();
    void aSendersMarkupReachesTheServerAsText();
    void preferencesKeepTheirValuesInOurOwnFile();

  private:
    QProcess m_bus;
    // Exported with ExportAllSlots, so Notify and GetCapabilities are callable over the bus.
    NotificationServer m_server;
};

// A session bus of the test's own, and the notification service on it, on a connection of
// its own: the program's calls travel through the bus as they do on a desktop.
void NotificationTest::initTestCase() {
    // --print-address=1 makes the daemon write its bus address to standard output, read as the
    // first line below.
    m_bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!m_bus.waitForStarted(5000) || !m_bus.waitForReadyRead(5000)) {
        // Without a bus every test is skipped rather than failed.
        QSKIP("dbus-daemon cannot be started (package dbus-daemon)");
    }
    const QByteArray address = m_bus.readLine().trimmed();
    // Set before any application opens its session bus connection, so the program under test talks
    // to this daemon.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    // Named "server" so cleanupTestCase can close this exact connection, apart from the program's
    // own.
    QDBusConnection server = QDBusConnection::connectToBus(QString(address), "server");
    QVERIFY(server.isConnected());
    QVERIFY(server.registerObject("/org/freedesktop/Notifications", &m_server,
                                  QDBusConnection::ExportAllSlots));
    QVERIFY(server.registerService("org.freedesktop.Notifications"));
}

void NotificationTest::cleanupTestCase() {
    // The named connection is closed before the daemon is stopped.
    QDBusConnection::disconnectFromBus("server");
    m_bus.terminate();
    m_bus.waitForFinished(5000);
}

void NotificationTest::newMailIsNotifiedWhenAskedAndTheWindowIsNotActive() {
    TempProfile profile;
    TempDir dir;
    const std::string inbox = dir.Write("inbox", kMailbox);
    TestApplication test;
    MailListWindow& window = test.OpenMailFile(inbox);
    QVERIFY(!window.isActiveWindow());

    // Not asked for: nothing.
    Deliver(inbox, "Bob <bob@example.org>", "two");
    window.CheckForNewMail();
    // The first delivery, made while notifying is off, produces no call: only one is recorded
    // after the next delivery.
    QCOMPARE(window.Model().rowCount(), 2);

    QVERIFY(OwnState::Write(OwnState::kNotifyOnNewMail, "1"));
    // The RFC 2047 encoded name must arrive decoded as "Jörg" in the body.
    Deliver(inbox, "=?UTF-8?Q?J=C3=B6rg?= <j@example.org>", "three");
    window.CheckForNewMail();
    QCOMPARE(window.Model().rowCount(), 3);
    QTRY_COMPARE(m_server.calls.size(), size_t{1});
    QCOMPARE(m_server.calls[0].appName, QString("TolvaMail"));
    QVERIFY2(m_server.calls[0].summary.startsWith("New mail in "),
             qPrintable(m_server.calls[0].summary));
    QCOMPARE(m_server.calls[0].body, QString::fromUtf8("J\xc3\xb6rg: three"));

    Deliver(inbox, "c@example.org", "four");
    Deliver(inbox, "d@example.org", "five");
    window.CheckForNewMail();
    QTRY_COMPARE(m_server.calls.size(), size_t{2});
    QVERIFY2(m_server.calls[1].summary.startsWith("2 new messages in "),
             qPrintable(m_server.calls[1].summary));
    // Two messages taken in one check give one notification, with a counted summary and one line
    // per message.
    QCOMPARE(m_server.calls[1].body, QString("c: four\nd: five"));  // names as the list shows them

    // Read where it arrives: the window in front says it already.
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    QVERIFY(window.isActiveWindow());
    {
        Deliver(inbox, "e@example.org", "six");
        window.CheckForNewMail();
        QCOMPARE(window.Model().rowCount(), 6);
        // The call would arrive asynchronously, so the test waits before asserting that no new
        // call came.
        QTest::qWait(200);
        QCOMPARE(m_server.calls.size(), size_t{2});
    }
}

// A server that reads markup gets From and Subject escaped: the sender's tags are shown as
// characters, never rendered, linked or loaded. One that does not gets them as they are.
void NotificationTest::aSendersMarkupReachesTheServerAsText() {
    TempProfile profile;
    TempDir dir;
    const std::string inbox = dir.Write("inbox", kMailbox);
    TestApplication test;
    MailListWindow& window = test.OpenMailFile(inbox);
    QVERIFY(OwnState::Write(OwnState::kNotifyOnNewMail, "1"));
    // The display name is quoted in the header; the body shows it without the quotes.
    const std::string from = "\"<b>Eve</b> & co\" <eve@example.org>";
    const std::string subject =
        "<a href=\"http://example.com/x\">click</a><img src=\"file:///etc/passwd\">";
    const QString shown = QString("<b>Eve</b> & co: ") + QString::fromStdString(subject);

    m_server.calls.clear();
    m_server.capabilities = {"body", "body-markup", "body-hyperlinks", "body-images"};
    Deliver(inbox, from, subject);
    window.CheckForNewMail();
    QTRY_COMPARE(m_server.calls.size(), size_t{1});
    // With markup announced, <, >, & and " are sent as entities, so the tags show as text.
    QCOMPARE(m_server.calls[0].body,
             QString("&lt;b&gt;Eve&lt;/b&gt; &amp; co: &lt;a href=&quot;http://example.com/x&quot;"
                     "&gt;click&lt;/a&gt;&lt;img src=&quot;file:///etc/passwd&quot;&gt;"));

    m_server.capabilities = {"body"};
    Deliver(inbox, from, subject);
    window.CheckForNewMail();
    QTRY_COMPARE(m_server.calls.size(), size_t{2});
    // Without markup support the same text goes unchanged.
    QCOMPARE(m_server.calls[1].body, shown);
}

void NotificationTest::preferencesKeepTheirValuesInOurOwnFile() {
    TempProfile profile;
    // A settings INI holding only [Mail] UserName; the test later checks it is left byte for byte
    // as written.
    profile.Dir().Write("TOLVASYS.INI", "[Mail]\r\nUserName=amy\r\n");
    TestApplication test;
    test.app->InitMainWindow();
    MailListWindow& window = *test.app->MainWindow();
    // Opens Preferences and, through ModalDriver, sets the checkbox and start-file field, found by
    // object names that are their control ids, then clicks the given button.
    const auto run = [&](bool notify, const QString& start, int button) {
        ModalDriver driver([&](QDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), QString("Preferences"));
            dialog.findChild<QCheckBox*>(QString::number(IDC_NOTIFYNEWMAIL))->setChecked(notify);
            dialog.findChild<QLineEdit*>(QString::number(IDC_STARTFILE))->setText(start);
            dialog.findChild<QAbstractButton*>(QString::number(button))->click();
        });
        window.Command(CM_PREFERENCES);
        // Exactly one modal dialog was handled per command.
        QCOMPARE(driver.handled, 1);
    };
    run(true, "/home/amy/Mail/inbox", IDOK);
    QCOMPARE(OwnState::Read(OwnState::kNotifyOnNewMail), std::string("1"));
    QCOMPARE(OwnState::Read(OwnState::kStartFile), std::string("/home/amy/Mail/inbox"));
    // Cancel discards the changes: notifying stays "1".
    run(false, "", IDCANCEL);
    QCOMPARE(OwnState::Read(OwnState::kNotifyOnNewMail), std::string("1"));
    run(false, "", IDOK);
    QCOMPARE(OwnState::Read(OwnState::kNotifyOnNewMail), std::string("0"));
    QCOMPARE(OwnState::Read(OwnState::kStartFile), std::string());
    QCOMPARE(TempDir::Read(profile.IniPath()), std::string("[Mail]\r\nUserName=amy\r\n"));
    // The choice lands in the window-state file instead of the INI.
    QVERIFY(TempDir::Read(WindowState::StatePath()).find("NotifyOnNewMail=0") != std::string::npos);
    QVERIFY(test.prompter.boxes.empty());
}

QTEST_MAIN(NotificationTest)
#include "NotificationTest.moc"
