// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>

#include <QPlainTextEdit>
#include <QSplitter>
#include <QtTest>
#include <cstdio>

#include "TempDir.h"
#include "UiTestSupport.h"
#include "settings/OwnState.h"
#include "settings/ProfileSettings.h"
#include "ui/main/FolderPane.h"
#include "ui/main/MessageColumnsModel.h"

using namespace tolva;

namespace {

struct Mail {
    std::string subject;
    std::string id = {};
    std::string parent = {};
    std::string date = "1 Jan 2024 10:00 +0000";
    bool read = false;
};

std::string MboxOf(const std::vector<Mail>& mails) {
    std::string mbox;
    for (const Mail& m : mails) {
        mbox += "From x@example.org Mon Jan  1 10:00:00 2024\nFrom: A <a@example.org>\nDate: " +
                m.date + "\nSubject: " + m.subject + "\n";
        if (!m.id.empty()) {
            mbox += "Message-ID: <" + m.id + ">\n";
        }
        if (!m.parent.empty()) {
            mbox += "In-Reply-To: <" + m.parent + ">\n";
        }
        mbox += std::string(m.read ? "Status: RO\n" : "") + "\nThe text of " + m.subject + "\n\n";
    }
    return mbox;
}

void Append(const std::string& path, const std::vector<Mail>& mails) {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    const std::string more = MboxOf(mails);
    std::fwrite(more.data(), 1, more.size(), file);
    std::fclose(file);
}

}  // namespace

class ThreePaneTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void previewShowsTheSelectedMessageAndMarksItReadAfterAMoment();
    void viewWindowsTakeTheListSelectionAlong();
    void folderPaneCountsTheMailFolderAndFollowsNewMail();
    void panesAreToggledAndRemembered();
    void threadsFoldByKeyMouseAndAll();
    void previewMarksNothingWhileTheFileIsBusy();

  private:
    MailListWindow& Open(const std::vector<Mail>& mails);
    MailListWindow& Window() { return *m_test->app->MainWindow(); }
    QString Subject(int row) {
        return Window().Columns().index(row, MessageColumnsModel::kSubject).data().toString();
    }
    void Key(int key) { QTest::keyClick(&Window().List(), static_cast<Qt::Key>(key)); }

    std::unique_ptr<TempProfile> m_profile;
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<TestApplication> m_test;
    std::string m_path;
};

void ThreePaneTest::init() {
    m_profile = std::make_unique<TempProfile>();
    m_dir = std::make_unique<TempDir>();
    m_test = std::make_unique<TestApplication>();
}

void ThreePaneTest::cleanup() {
    m_test.reset();
    m_dir.reset();
    m_profile.reset();
}

MailListWindow& ThreePaneTest::Open(const std::vector<Mail>& mails) {
    m_path = m_dir->Write("inbox", MboxOf(mails));
    MailListWindow& window = m_test->OpenMailFile(m_path);
    window.show();
    return window;
}

void ThreePaneTest::previewShowsTheSelectedMessageAndMarksItReadAfterAMoment() {
    QVERIFY(OwnState::Write(OwnState::kPreviewReadDelay, "0.2"));
    MailListWindow& window = Open({{.subject = "One"}, {.subject = "Two"}, {.subject = "Three"}});
    MessageViewWindow& preview = window.Preview();
    QVERIFY(!preview.isHidden());
    SelectRows(window, {1});
    QTRY_VERIFY(preview.Shown().has_value());
    QCOMPARE(preview.Shown()->index, 1u);
    QVERIFY(preview.Editor().toPlainText().contains("The text of Two"));
    // Shown, not read yet: the list and the file are as they were.
    QVERIFY(!window.Document().MessageAt(1).isRead);
    QVERIFY(!window.Document().IsModified());
    QTRY_VERIFY(window.Document().MessageAt(1).isRead);
    QVERIFY(window.Document().IsModified());
    // Moved on before the moment is over: the message left stays unread.
    SelectRows(window, {2});
    QTRY_COMPARE(preview.Shown()->index, 2u);
    SelectRows(window, {0});
    QTRY_COMPARE(preview.Shown()->index, 0u);
    QTest::qWait(400);
    QVERIFY(!window.Document().MessageAt(2).isRead);
    QVERIFY(window.Document().MessageAt(0).isRead);
    // Many rows, or none: nothing previewed.
    SelectRows(window, {0, 2});
    QTRY_VERIFY(!preview.Shown().has_value());
    QVERIFY(preview.Editor().toPlainText().isEmpty());
    // Never marked with a negative delay.
    QVERIFY(OwnState::Write(OwnState::kPreviewReadDelay, "-1"));
    SelectRows(window, {2});
    QTRY_VERIFY(preview.Shown().has_value());
    QTest::qWait(400);
    QVERIFY(!window.Document().MessageAt(2).isRead);
    // Enter still opens a window of its own; the preview is no window of the application.
    MessageViewWindow& view = OpenViewOfRow(window, 2);
    QVERIFY(&view != &preview);
    QVERIFY(view.Editor().toPlainText().contains("The text of Three"));
    // Saving reads the file anew: the preview shows the message at its new place.
    window.Command(CM_MAILSAVE);
    QTRY_VERIFY(preview.Shown().has_value());
    QVERIFY(preview.Editor().toPlainText().contains("The text of Three"));
}

void ThreePaneTest::viewWindowsTakeTheListSelectionAlong() {
    QVERIFY(OwnState::Write(OwnState::kPreviewReadDelay, "-1"));
    MailListWindow& window = Open({{.subject = "One"}, {.subject = "Two"}, {.subject = "Three"}});
    MessageViewWindow& view = OpenViewOfRow(window, 0);
    view.Command(CM_VIEWNEXT);
    QCOMPARE(window.SelectedIndexes(), (std::vector<size_t>{1}));
    QTRY_COMPARE(window.Preview().Shown()->index, 1u);
    view.Command(CM_VIEWNEXT);
    view.Command(CM_VIEWPREVIOUS);
    QCOMPARE(window.SelectedIndexes(), (std::vector<size_t>{1}));
}

void ThreePaneTest::folderPaneCountsTheMailFolderAndFollowsNewMail() {
    TempDir mailDir;
    QVERIFY(ProfileSettings::WriteSetting("MailDir", mailDir.Path()));
    const std::string inbox =
        mailDir.Write("inbox", MboxOf({{.subject = "a"}, {.subject = "b", .read = true}}));
    QCOMPARE(::mkdir((mailDir.Path() + "/lists").c_str(), 0700), 0);
    const std::string dev = mailDir.Write("lists/dev", MboxOf({{.subject = "c"}}));
    mailDir.Write("notes.txt", "no mail here\n");
    m_test->app->InitMainWindow();
    FolderPane& folders = Window().Folders();
    const auto counts = [&folders](const std::string& path) {
        QTreeWidgetItem* item = folders.ItemOf(path);
        return item == nullptr
                   ? QString("missing")
                   : item->text(FolderPane::kUnread) + "/" + item->text(FolderPane::kTotal);
    };
    QTRY_COMPARE(counts(inbox), QString("1/2"));
    QCOMPARE(counts(dev), QString("1/1"));
    QCOMPARE(folders.ItemOf(mailDir.Path() + "/notes.txt"), nullptr);
    QCOMPARE(folders.ItemOf(dev)->text(FolderPane::kName), QString("lists/dev"));
    // Mail delivered to a file not open is counted as it arrives.
    Append(dev, {{.subject = "d"}, {.subject = "e"}});
    QTRY_COMPARE(counts(dev), QString("3/3"));
    // Chosen in the pane, a file opens; its counts follow what the user does.
    QVERIFY(OwnState::Write(OwnState::kPreviewReadDelay, "-1"));
    emit folders.itemClicked(folders.ItemOf(dev), 0);
    QCOMPARE(Window().Document().Path(), dev);
    QCOMPARE(Window().Document().Count(), 3u);
    SelectRows(Window(), {0});
    Window().Command(CM_MSGVIEW);
    QCOMPARE(counts(dev), QString("2/3"));
    // Opened files are listed as recent, and a new mail file in the folder appears.
    QTRY_VERIFY(folders.ItemOf(dev) != nullptr);
    QCOMPARE(FolderPane::RecentFiles().front(), dev);
    const std::string added = mailDir.Write("archive", MboxOf({{.subject = "f", .read = true}}));
    QTRY_COMPARE(counts(added), QString("/1"));
}

void ThreePaneTest::panesAreToggledAndRemembered() {
    m_test->app->InitMainWindow();
    QVERIFY(!Window().Folders().isHidden());
    Window().Command(CM_VIEWFOLDERS);
    Window().Command(CM_VIEWPREVIEW);
    QVERIFY(Window().Folders().isHidden());
    QVERIFY(Window().Preview().isHidden());
    QCOMPARE(DumpMenuBar(*Window().menuBar()).filter("&View/").size(), 5);
    Window().RememberListState();
    m_test = std::make_unique<TestApplication>();
    m_test->app->InitMainWindow();
    QVERIFY(Window().Folders().isHidden());
    QVERIFY(Window().Preview().isHidden());
    Window().Command(CM_VIEWPREVIEW);
    QVERIFY(!Window().Preview().isHidden());
}

void ThreePaneTest::threadsFoldByKeyMouseAndAll() {
    QVERIFY(OwnState::Write(OwnState::kPreviewReadDelay, "-1"));
    std::vector<Mail> mails = {
        {.subject = "Plan", .id = "p1", .date = "1 Jan 2024 10:00 +0000", .read = true},
        {.subject = "Other", .id = "o1", .date = "1 Jan 2024 11:00 +0000"},
        {.subject = "Re: Plan", .id = "p2", .parent = "p1", .date = "1 Jan 2024 12:00 +0000"},
        {.subject = "Re: Re: Plan", .id = "p3", .parent = "p2", .date = "1 Jan 2024 13:00 +0000"},
        {.subject = "Re: Plan",
         .id = "p4",
         .parent = "p1",
         .date = "1 Jan 2024 14:00 +0000",
         .read = true},
        // The same message twice: one thread node, the copy below it.
        {.subject = "Other", .id = "o1", .date = "1 Jan 2024 11:00 +0000"},
    };
    // A chain deeper than the indent goes.
    for (int i = 1; i <= 15; ++i) {
        mails.push_back({.subject = "Deep",
                         .id = "d" + std::to_string(i),
                         .parent = i == 1 ? "" : "d" + std::to_string(i - 1)});
    }
    MailListWindow& window = Open(mails);
    window.Command(CM_LISTTHREADS);
    MessageColumnsModel& columns = window.Columns();
    QCOMPARE(columns.rowCount(), 21);
    QCOMPARE(Subject(4), QString("\u25be Other"));
    QCOMPARE(Subject(5), QString("\u21b3 [duplicate] Other"));
    QCOMPARE(Subject(20), QString(22, ' ') + "\u21b3 [14] Deep");
    QCOMPARE(columns.DepthAt(20), 14u);

    window.Command(CM_COLLAPSEALL);
    QCOMPARE(columns.rowCount(), 3);
    QCOMPARE(Subject(0), QString("\u25b8 Plan (4, 2 unread)"));
    QCOMPARE(Subject(1), QString("\u25b8 Other (2, 2 unread)"));
    QCOMPARE(Subject(2), QString("\u25b8 Deep (15, 15 unread)"));
    // Right opens the thread at the current row, Left closes it again.
    window.List().setCurrentIndex(columns.index(0, 0));
    Key(Qt::Key_Right);
    QCOMPARE(columns.rowCount(), 5);  // Plan, its two replies, Other, Deep
    QCOMPARE(Subject(1), QString("\u25b8 Re: Plan (2, 2 unread)"));
    Key(Qt::Key_Right);  // on to the first reply
    QCOMPARE(window.List().currentIndex().row(), 1);
    Key(Qt::Key_Right);
    QCOMPARE(Subject(2), QString("  \u21b3 Re: Re: Plan"));
    Key(Qt::Key_Left);  // closes the reply's own fold
    QCOMPARE(columns.rowCount(), 5);
    Key(Qt::Key_Left);  // back to the message it answers
    QCOMPARE(window.List().currentIndex().row(), 0);
    Key(Qt::Key_Left);
    QCOMPARE(columns.rowCount(), 3);
    // A click on the mark opens the thread; elsewhere on the row it only selects.
    const QRect cell = window.List().visualRect(columns.index(1, MessageColumnsModel::kSubject));
    QTest::mouseClick(window.List().viewport(), Qt::LeftButton, {},
                      QPoint(cell.left() + 2, cell.center().y()));
    QCOMPARE(columns.rowCount(), 4);
    QTest::mouseClick(window.List().viewport(), Qt::LeftButton, {},
                      QPoint(cell.right() - 2, cell.center().y()));
    QCOMPARE(columns.rowCount(), 4);
    // A view of a message folded away goes on from where it is: its thread opens again.
    window.Command(CM_EXPANDALL);
    MessageViewWindow& view = OpenViewOfRow(window, 7);
    window.Command(CM_COLLAPSEALL);
    QCOMPARE(window.SelectedIndexes(), (std::vector<size_t>{6}));  // the thread's first
    view.Command(CM_VIEWNEXT);
    QCOMPARE(window.SelectedIndexes(), (std::vector<size_t>{8}));
    window.Command(CM_EXPANDALL);
    QCOMPARE(columns.rowCount(), 21);
    // The folds stay while new mail comes and the list is arranged anew.
    window.Command(CM_COLLAPSEALL);
    Append(m_path, {{.subject = "Re: Other", .id = "o2", .parent = "o1"}});
    window.CheckForNewMail();
    QCOMPARE(columns.rowCount(), 3);
    QCOMPARE(Subject(1), QString("\u25b8 Other (3, 3 unread)"));
}

void ThreePaneTest::previewMarksNothingWhileTheFileIsBusy() {
    // A save or move under way works on the records: the preview's mark waits until it is over.
    QVERIFY(OwnState::Write(OwnState::kPreviewReadDelay, "0"));
    MailListWindow& window = Open({{.subject = "One", .read = true}, {.subject = "Two"}});
    bool busy = true;  // plays a long command under way
    window.Navigator().SetBusy([&busy] { return busy; });
    const MessagePlace place = window.Navigator().PlaceOf(1);
    const std::optional<std::string> bytes = window.Navigator().Peek(place);
    QVERIFY(bytes && bytes->find("The text of Two") != std::string::npos);
    QVERIFY(!window.Navigator().MarkRead(place));
    SelectRows(window, {1});
    QTRY_VERIFY(window.Preview().Shown().has_value());
    QTest::qWait(300);
    QVERIFY(!window.Document().MessageAt(1).isRead);
    QVERIFY(!window.Document().IsModified());
    busy = false;
    QTRY_VERIFY(window.Document().MessageAt(1).isRead);
    // A place from before the list was read again marks nothing.
    window.FillList();
    window.Document().MessageAt(1).isRead = false;
    QVERIFY(window.Navigator().MarkRead(place));
    QVERIFY(!window.Document().MessageAt(1).isRead);
}

QTEST_MAIN(ThreePaneTest)
#include "ThreePaneTest.moc"
