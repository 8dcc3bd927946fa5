// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window used as a person uses it, at random from a seed and on a real-size mail file:
// Open, View, Delete, Undelete, Move, Copy, Save, Save as, Print, selection changes and
// paints, with mail delivered by Python (mailbox's own locking) between and during the steps
// and the file now and then rewritten by Python's mailbox. Long work shows progress that lets
// events through as the real progress dialog does, and those events try commands, the mail
// check and closing the window. After every step the window is checked against a model kept
// here and against an independent reading of every file (ReferenceScan).
// Header only: the short run is a window test, the long one a benchmark program.

#include <sys/stat.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QListView>
#include <QProcess>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ReferenceScan.h"
#include "ScriptedPrompter.h"
#include "SeededRandom.h"
#include "TempDir.h"
#include "platform/FileIdentity.h"
#include "settings/OwnState.h"
#include "settings/ProfileSettings.h"
#include "ui/CommandIds.h"
#include "ui/MailApplication.h"
#include "ui/main/MailListWindow.h"
#include "ui/main/MessageListModel.h"
#include "ui/view/MessageViewWindow.h"

namespace tolva::windowmodel {

// Every random choice made by Driver, from the contents of the generated files to the step taken,
// comes from one generator seeded with seed; steps is how many random steps Run takes after the
// first open; verbose prints a line per step and each box text to stderr.
struct Options {
    uint64_t seed = 1;
    int steps = 300;
    // Shifted left by 20 in Run, so 30 asks for at least 31457280 bytes of inbox; MakeFile stops
    // after the message that passes that size.
    size_t megabytes = 30;
    bool verbose = false;
};

using Random = tolva::testing::SeededRandom;

// Delivers one message the way a mail transport written with Python's mailbox does: under
// lockf and the dot lock (retried while we hold them), at the end of the file.
inline constexpr char kDeliverScript[] = R"(import mailbox, os, sys, time
path, ident = sys.argv[1], sys.argv[2]
text = ('From peer@example.org Mon Jan  1 10:00:00 2024\n'
        'From: Peer <peer@example.org>\nTo: user@example.org\n'
        'Date: Mon, 1 Jan 2024 10:00:00 +0000\nSubject: id%s delivered\n\n'
        'Delivered while the window was open.\n' % ident).encode()
with open(path, 'rb+') as f:
    while True:
        try:
            mailbox._lock_file(f)
            break
        except mailbox.ExternalClashError:
            time.sleep(0.005)
    f.seek(0, 2)
    f.write(text)
    f.flush()
    os.fsync(f.fileno())
    mailbox._unlock_file(f)
)";

// Delivers one message as procmail does: its dotlock, then an fcntl lock from the end of the
// file on, the first byte, a pause, the rest.
inline constexpr char kProcmailLikeScript[] = R"(import fcntl, os, sys, time
path, ident = sys.argv[1], sys.argv[2]
text = ('From peer@example.org Mon Jan  1 10:00:00 2024\n'
        'From: Peer <peer@example.org>\nTo: user@example.org\n'
        'Date: Mon, 1 Jan 2024 10:00:00 +0000\nSubject: id%s delivered\n\n'
        'Delivered in two writes.\n' % ident).encode()
lock, unique = path + '.lock', '%s.%d' % (path, os.getpid())
with open(unique, 'w') as f:
    f.write('0')
while True:
    try:
        os.link(unique, lock)
        break
    except FileExistsError:
        time.sleep(0.005)
os.unlink(unique)
fd = os.open(path, os.O_WRONLY | os.O_APPEND)
fcntl.lockf(fd, fcntl.LOCK_EX, 0, os.lseek(fd, 0, os.SEEK_END))
os.write(fd, text[:1])
time.sleep(0.02)
os.write(fd, text[1:])
os.fsync(fd)
os.close(fd)
os.unlink(lock)
)";

// Another mail program removes one message: mailbox rewrites the file and puts it in place.
inline constexpr char kRewriteScript[] = R"(import mailbox, sys, time
box = mailbox.mbox(sys.argv[1], create=False)
while True:
    try:
        box.lock()
        break
    except mailbox.ExternalClashError:
        time.sleep(0.005)
box.remove(box.keys()[int(sys.argv[2])])
box.flush()
box.unlock()
)";

// Subjects take one of these words after their id, and bodies are lines built from them, so
// message text never contains a line of its own that starts with "From ".
inline const char* const kWords[] = {"the",     "mail",   "server", "meeting",  "report",
                                     "project", "thanks", "please", "attached", "regards",
                                     "budget",  "notes",  "update", "review",   "today"};

// One message with a unique id in its subject; now and then a Status line, a quoted
// ">From " line and long bodies.
inline std::string MakeMessage(Random& random, int id, bool read) {
    // The id text goes into the envelope line, the From header and the "id<n>" subject that IdOf
    // reads back when a file or the list is compared with the model.
    const std::string n = std::to_string(id);
    std::string text = "From s" + n + "@example.org Mon Jan  1 10:00:00 2024\nFrom: Sender " + n +
                       " <s" + n + "@example.org>\nTo: user@example.org\n" +
                       "Date: Mon, 1 Jan 2024 10:00:00 +0000\nSubject: id" + n + " " +
                       kWords[random.Below(std::size(kWords))] + "\n";
    // Read messages get this header so that the independent reading finds them read, matching the
    // read flag the model stores for them.
    if (read) {
        text += "Status: RO\n";
    }
    text += "\n";
    // Long bodies are rare: with Percent(2) a body is 60000 plus up to Below(140000) bytes,
    // otherwise 500 plus up to Below(7000).
    const size_t body = random.Percent(2) ? 60000 + random.Below(140000) : 500 + random.Below(7000);
    // The target length is counted from the end of the headers, so body is the body's size; the
    // loop may overshoot it by one line.
    const size_t end = text.size() + body;
    while (text.size() < end) {
        // A quoted ">From " line tests that a body line of that form is not taken for the start of
        // a new message.
        if (random.Percent(1)) {
            text += ">From the archive\n";
        }
        // Words are added until the line holds at least 70 characters, so each body line is 70 to
        // about 79 characters long before its newline.
        for (size_t start = text.size(); text.size() - start < 70;) {
            text += kWords[random.Below(std::size(kWords))];
            text += ' ';
        }
        text += '\n';
    }
    return text;
}

// What a progress dialog lets through: its value changes at most a thousand times per
// operation, each change runs the pending events; during() plays what arrives meanwhile.
class PumpingPrompter : public ScriptedPrompter {
  public:
    // Called by Pump each time the permille changes, before pending events run; Run sets it to
    // Driver::During.
    std::function<void()> during;

    void Progress(long long done, long long total) override { Pump(done, total); }
    // Always answers true, so long work is never stopped from the progress side.
    bool ProgressOrStop(long long done, long long total) override {
        Pump(done, total);
        return true;
    }
    // Resetting to -1 makes the first report of the next operation pump, even if it has the same
    // permille as the last one of this operation.
    void EndWait() override {
        ScriptedPrompter::EndWait();
        m_permille = -1;
    }

  private:
    void Pump(long long done, long long total) {
        // A total of zero or less is skipped so nothing divides by it. Example: with total 10000,
        // done 15 and 19 both give permille 1, so only the first pumps; done 20 gives 2 and pumps
        // again.
        if (total <= 0 || done * 1000 / total == m_permille) {
            return;
        }
        m_permille = done * 1000 / total;
        if (during) {
            during();
        }
        // During acts directly inside the long work; processEvents then runs the paints, timers
        // and queued events it left behind.
        QCoreApplication::processEvents();
    }
    // -1 means no report has pumped yet in the current operation.
    long long m_permille = -1;
};

// Plays random steps on the real main window and keeps two models of what must result: m_files,
// the messages each file must hold, and m_list, the lines the list of the open document must show;
// Check compares both after every step.
class Driver {
  public:
    explicit Driver(const Options& options) : m_options(options), m_random(options.seed) {}

    // False with Failure() set when the window and the model part.
    bool Run() {
        // Open's first file dialog is expected to start in this folder, which Open checks while
        // m_openStart is still empty.
        ProfileSettings::WriteSetting("MailDir", m_dir.Path());
        std::filesystem::create_directories(m_dir.File("archive"));
        std::filesystem::create_directories(m_dir.File("saved"));
        m_deliver = m_dir.Write("deliver.py", kDeliverScript);
        m_procmailLike = m_dir.Write("procmail-like.py", kProcmailLikeScript);
        m_rewrite = m_dir.Write("rewrite.py", kRewriteScript);
        // The inbox is generated first, so its messages take the smallest ids.
        m_inbox = MakeFile("inbox", m_options.megabytes << 20);
        std::filesystem::create_directories(m_dir.File("other"));
        // The second file lies in its own folder, so after opening it the next Open dialog must
        // start in a different folder.
        m_second = MakeFile("other/second", 1 << 20);
        m_targets = {m_dir.File("archive/a"), m_dir.File("archive/b")};
        // The targets are created empty and entered in m_files with no messages, so Check reads
        // them from the first step on.
        for (const std::string& target : m_targets) {
            // Write takes a name relative to the temporary folder, so the folder path and its
            // slash are cut off: ".../archive/a" becomes "archive/a".
            m_dir.Write(target.substr(m_dir.Path().size() + 1), "");
            m_files[target] = {};
        }
        qputenv("PRINTER", QByteArray("Mail,pdf,") + m_dir.File("list.pdf").c_str());
        // The preview shows the selected message as the steps go (and is checked), but marks
        // nothing read: the marks the model follows come from commands alone.
        (void)OwnState::Write(OwnState::kPreviewReadDelay, "-1");
        // The window is shown at a fixed size so that scrolling and repaints work on a real
        // viewport.
        m_app.app->InitMainWindow();
        Window().resize(700, 500);
        Window().show();
        m_app.prompter.during = [this] { During(); };
        // The first Move or Copy dialog is expected to start in the mail folder; later ones in the
        // folder of the last target.
        m_transferStart = m_dir.Path();
        if (!Open(m_inbox) || !Check("first open")) {
            return false;
        }
        // Each step runs in order: Step acts, Settle waits for the peers and looks for mail, Check
        // compares; the first failure ends the run with Failure set.
        for (m_step = 1; m_step <= m_options.steps; ++m_step) {
            const char* action = Step();
            if (action == nullptr || !Settle() || !Check(action)) {
                return false;
            }
            if (m_options.verbose) {
                std::fprintf(stderr, "step %d %s: %zu lines\n", m_step, action, m_list.size());
            }
        }
        return true;
    }

    const std::string& Failure() const { return m_failure; }
    // What was done, for the figures of a long run.
    std::map<std::string, int> counts;

  private:
    // One line of the list as the model expects it, with the marks made since the file was read,
    // which are not yet in the file.
    struct Line {
        int id;
        bool read;
        bool deleted;
    };
    // One message as a file holds it; Check compares whole vectors of these with operator==.
    struct Stored {
        int id;
        bool read;
        bool operator==(const Stored&) const = default;
    };

    MailListWindow& Window() { return *m_app.app->MainWindow(); }
    PumpingPrompter& Prompter() { return m_app.prompter; }

    // The seed and step in the text are enough to replay the failing run; it returns false so
    // callers can return its result directly.
    bool Fail(const std::string& what) {
        m_failure = "seed " + std::to_string(m_options.seed) + ", step " + std::to_string(m_step) +
                    ": " + what;
        return false;
    }

    // Appends messages until the text reaches bytes, recording each in m_files under its full
    // path; the reserve leaves room for the last message, whose body can pass 200000 bytes.
    std::string MakeFile(const std::string& name, size_t bytes) {
        std::string text;
        text.reserve(bytes + 300000);
        std::vector<Stored>& stored = m_files[m_dir.File(name)];
        while (text.size() < bytes) {
            // Ids are unique across all files, so an id alone identifies a message wherever it has
            // been moved or copied.
            const int id = m_nextId++;
            const bool read = m_random.Percent(30);
            text += MakeMessage(m_random, id, read);
            stored.push_back({id, read});
        }
        return m_dir.Write(name, text);
    }

    // Reads the number after the first "id", or -1 when there is none: "id42 notes" and "id42
    // delivered" both give 42, since atoi stops at the space.
    static int IdOf(std::string_view subject) {
        const size_t at = subject.find("id");
        return at == std::string_view::npos
                   ? -1
                   : std::atoi(std::string(subject.substr(at + 2)).c_str());
    }

    // The messages of a file as an independent reading finds them; read again only when the
    // file changed.
    std::vector<Stored> Reading(const std::string& path) {
        // A file that cannot be stat'ed reads as holding no messages.
        struct stat now {};
        if (::stat(path.c_str(), &now) != 0) {
            return {};
        }
        Seen& seen = m_seen[path];
        // The cache is kept only while size, inode and mtime in nanoseconds all match; a file
        // replaced by a rewrite gets a new inode, so it is read again even if its size is
        // unchanged.
        if (seen.size == now.st_size && seen.inode == now.st_ino &&
            seen.mtime == now.st_mtim.tv_sec * 1000000000LL + now.st_mtim.tv_nsec) {
            return seen.stored;
        }
        seen = {
            now.st_size, now.st_ino, now.st_mtim.tv_sec * 1000000000LL + now.st_mtim.tv_nsec, {}};
        // The whole file is read and scanned by ReferenceScan, independently of the document the
        // window holds.
        for (const MailMsg& msg : ReferenceScan(TempDir::Read(path))) {
            seen.stored.push_back({IdOf(msg.Subject()), msg.isRead});
        }
        return seen.stored;
    }

    // Lists ids with "r" after read ones, as "12r 13 ", cut to 400 characters with "..." so
    // failure messages stay readable.
    static std::string Ids(const std::vector<Stored>& stored) {
        std::string text;
        for (const Stored& s : stored) {
            text += std::to_string(s.id) + (s.read ? "r " : " ");
        }
        return text.size() > 400 ? text.substr(0, 400) + "..." : text;
    }

    // Selection, as clicks would make it: one line, a block or a few lines here and there.
    void SelectSome(size_t most) {
        const size_t count = m_list.size();
        QItemSelectionModel& selection = *Window().List().selectionModel();
        selection.clearSelection();
        // An empty list leaves the selection cleared, which the commands must answer with their
        // "select first" box.
        if (count == 0) {
            return;
        }
        const size_t first = m_random.Below(count);
        size_t last = first;
        const int kind = static_cast<int>(m_random.Below(10));
        if (kind < 6) {
            selection.select(Window().RowIndex(first), QItemSelectionModel::Select);
        } else if (kind < 8) {
            // The block is clamped to the end of the list: with 10 lines, first 8 and Below(most)
            // giving 5, last is min(9, 13) = 9.
            last = std::min(count - 1, first + m_random.Below(most));
            selection.select(QItemSelection(Window().RowIndex(first), Window().RowIndex(last)),
                             QItemSelectionModel::Select);
        } else {
            for (size_t i = 0; i < std::min<size_t>(most, 4); ++i) {
                // Below(count) can give the same row twice, so fewer lines than asked may end up
                // selected.
                last = m_random.Below(count);
                selection.select(Window().RowIndex(last), QItemSelectionModel::Select);
            }
        }
        const QModelIndex current = Window().RowIndex(last);
        // NoUpdate moves the current index without changing the selection; events are then run so
        // the preview and paints follow it.
        selection.setCurrentIndex(current, QItemSelectionModel::NoUpdate);
        Window().List().scrollTo(current);
        QCoreApplication::processEvents();
    }

    std::vector<size_t> Selected() { return Window().SelectedIndexes(); }

    // Runs the peer that delivers one message to path; waits when wait.
    void Deliver(const std::string& path, bool wait, bool procmailLike = false) {
        // The id is taken before the peer starts and the message is entered in m_files at once,
        // unread since it has no Status line; Check only looks after WaitForPeers.
        const int id = m_nextId++;
        auto process = std::make_unique<QProcess>();
        process->start("python3",
                       {QString::fromStdString(procmailLike ? m_procmailLike : m_deliver),
                        QString::fromStdString(path), QString::number(id)});
        m_files[path].push_back({id, false});
        // Kept until WaitForPeers, which waits for every peer and then drops them.
        m_peers.push_back(std::move(process));
        if (wait) {
            WaitForPeers();
        }
    }

    // Each peer gets up to 60 seconds; ok stays false after the first failed peer, and the list is
    // cleared either way.
    bool WaitForPeers() {
        bool ok = true;
        for (auto& process : m_peers) {
            process->waitForFinished(60000);
            ok = ok && process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
            if (!ok) {
                m_failure = "peer failed: " + process->readAllStandardError().toStdString();
            }
        }
        m_peers.clear();
        return ok;
    }

    // What arrives while long work lets events through: a command, the mail check, a close,
    // mail delivered. Every one must wait or be refused.
    void During() {
        // Counted on every pump, whatever follows.
        ++counts["progress events"];
        // Half of all pumps repaint the list synchronously, in the middle of the long work.
        if (m_random.Percent(50)) {
            Window().List().viewport()->repaint();
        }
        // Only 8 percent of pumps go on; of the five cases, 3 and 4 both deliver mail.
        if (!m_random.Percent(8)) {
            return;
        }
        switch (m_random.Below(5)) {
            case 0: {
                const int commands[] = {CM_MSGDELETE, CM_MSGUNDELETE, CM_MSGVIEW,
                                        CM_MAILSAVE,  CM_MSGCOPY,     CM_LISTPRINT};
                Window().Command(commands[m_random.Below(std::size(commands))]);
                ++counts["commands meanwhile"];
                break;
            }
            case 1:
                Window().CheckForNewMail();
                ++counts["mail checks meanwhile"];
                break;
            case 2:
                Window().close();
                ++counts["closes meanwhile"];
                break;
            default:
                // Only with a document open and no peer running, so at most one delivery runs
                // during a step; m_asyncTarget records which file got it.
                if (!m_doc.empty() && m_peers.empty()) {
                    m_asyncTarget = m_doc;
                    // Half of these deliveries use the two-write procmail-like script.
                    Deliver(m_doc, false, m_random.Percent(50));
                    ++counts["deliveries meanwhile"];
                }
                break;
        }
    }

    // The file the document stands for gained async mail: it is at the end, in the file and
    // (after the mail check) in the list.
    bool Settle() {
        // A failed peer's message, already in m_failure, is passed through Fail to gain seed and
        // step.
        if (!WaitForPeers()) {
            return Fail(m_failure);
        }
        m_asyncTarget.clear();
        // View windows opened by the step are closed and deleted, so each step starts from the
        // main window alone.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<MessageViewWindow*>(widget) != nullptr) {
                widget->close();
                widget->deleteLater();
            }
        }
        QCoreApplication::processEvents();
        // The mail check is what brings mail delivered during the step into the list.
        Window().CheckForNewMail();
        QCoreApplication::processEvents();
        // The file model already holds the delivered messages at its end, so every entry past the
        // list's length is a new line. Example: list of 100 lines, file model of 102: entries 100
        // and 101 are appended unread.
        if (!m_stale && !m_doc.empty()) {
            // Delivered mail joins the list, unread, after the others.
            const std::vector<Stored>& file = m_files[m_doc];
            for (size_t i = m_list.size(); i < file.size(); ++i) {
                m_list.push_back({file[i].id, file[i].read, false});
            }
        }
        return true;
    }

    // A freshly read list: the file's messages in order, with their stored read marks and nothing
    // deleted.
    std::vector<Line> ListFromFile(const std::string& path) {
        std::vector<Line> lines;
        for (const Stored& s : m_files[path]) {
            lines.push_back({s.id, s.read, false});
        }
        return lines;
    }

    // When the document is modified a box asks first; 15 percent cancel it, and then no file is
    // answered and the model stays as it was.
    bool Open(const std::string& path) {
        ++counts["open"];
        const bool modified = Window().Document().IsModified();
        const bool cancel = modified && m_random.Percent(15);
        if (modified) {
            Prompter().AnswerBox(cancel ? BoxAnswer::Cancel : BoxAnswer::Ok);
            m_allowedBoxes.push_back("Changes to current mail file will be lost");
        }
        if (!cancel) {
            Prompter().AnswerFile(path);
        }
        // The count proves that Open asked for exactly one file.
        const size_t dialogs = Prompter().fileDialogs.size();
        Window().Command(CM_MAILOPEN);
        if (cancel) {
            return true;
        }
        if (Prompter().fileDialogs.size() != dialogs + 1) {
            return Fail("Open asked for no file");
        }
        const std::string start = Prompter().fileDialogs.back().initialDir;
        // The first Open starts in the mail folder, each later one in the folder of the file
        // opened last.
        if (start != (m_openStart.empty() ? m_dir.Path() : m_openStart)) {
            return Fail("Open started in " + start);
        }
        m_openStart = DirectoryOf(path);
        m_doc = path;
        m_stale = false;
        m_modified = false;
        m_list = ListFromFile(path);
        return ExpectFirstUnreadSelected();
    }

    // The first unread line must be the one selected, or the last line when all are read: with
    // marks read, read, unread the line is 2.
    bool ExpectFirstUnreadSelected() {
        // Mail that arrived during the open is listed only after it.
        if (m_list.empty() || !m_asyncTarget.empty()) {
            return true;
        }
        size_t line = m_list.size() - 1;
        for (size_t i = 0; i < m_list.size(); ++i) {
            if (!m_list[i].read) {
                line = i;
                break;
            }
        }
        if (Selected() != std::vector<size_t>{line}) {
            return Fail("after Open line " + std::to_string(line) + " is not the one selected");
        }
        return true;
    }

    // Marks of the lines selected now; false when the selection is empty (the box says so).
    std::vector<size_t> SelectedOrExpectBox(const char* box) {
        std::vector<size_t> selected = Selected();
        if (selected.empty()) {
            m_allowedBoxes.push_back(box);
        }
        return selected;
    }

    // The box for an empty selection is checked by its move text for Copy as well; a file answer
    // is queued only when there is a selection, since otherwise no file dialog comes and a left
    // answer would fail Check.
    bool Transfer(bool moving) {
        ++counts[moving ? "move" : "copy"];
        SelectSome(30);
        const std::vector<size_t> selected = SelectedOrExpectBox("Select a message to move first");
        const std::string target = m_targets[m_random.Below(m_targets.size())];
        if (!selected.empty()) {
            Prompter().AnswerFile(target);
        }
        // After a rewrite answered No, reading a message from the changed file may give this box.
        if (m_stale) {
            m_allowedBoxes.push_back("Global Lock failed, cannot read message");
        }
        Window().Command(moving ? CM_MSGMOVE : CM_MSGCOPY);
        if (selected.empty()) {
            return true;
        }
        // Each Move or Copy dialog must start in the folder of the previous target, first in the
        // mail folder.
        const std::string start = Prompter().fileDialogs.back().initialDir;
        if (start != m_transferStart) {
            return Fail("Move/Copy started in " + start + ", not " + m_transferStart);
        }
        m_transferStart = DirectoryOf(target);
        if (m_stale) {
            return true;  // the source no longer holds the messages where they were
        }
        // Indexing source by list line holds only while the list matches the file, which is why
        // the stale case returned above.
        const std::vector<Stored>& source = m_files[m_doc];
        for (size_t i : selected) {
            // The copy carries the read mark stored in the source file, not the one made in the
            // list since it was read.
            m_files[target].push_back({m_list[i].id, source[i].read});
            // Moving always changes the document, marking the line deleted; copying changes it
            // only when the line was still unread.
            m_modified = m_modified || moving || !m_list[i].read;
            m_list[i].read = true;
            m_list[i].deleted = m_list[i].deleted || moving;
        }
        return true;
    }

    // An empty target means Save, any other Save as into that file.
    bool Save(const std::string& target) {
        ++counts[target.empty() ? "save" : "save as"];
        if (m_doc.empty()) {
            return true;
        }
        std::vector<int> selectedIds;
        // The ids of the selected lines that are not deleted, to check after the save that the
        // same messages stay selected, since deleted lines disappear.
        for (size_t i : Selected()) {
            if (!m_stale && !m_list[i].deleted) {
                selectedIds.push_back(m_list[i].id);
            }
        }
        if (!target.empty()) {
            Prompter().AnswerFile(target);
        }
        Window().Command(target.empty() ? CM_MAILSAVE : CM_MAILSAVEAS);
        // With the file changed under the document any box may come, and the model is not updated.
        if (m_stale) {
            m_allowedBoxes.push_back("*");
            return true;
        }
        const std::string written = target.empty() ? m_doc : target;
        std::vector<Stored> kept;
        std::vector<Line> lines;
        // The written file must hold the lines not deleted, in order, with the list's marks.
        for (const Line& line : m_list) {
            if (!line.deleted) {
                kept.push_back({line.id, line.read});
                lines.push_back(line);
            }
        }
        // Mail delivered during the save lands after the kept messages.
        if (m_asyncTarget == m_doc && written == m_doc) {
            // Deliver pushed the delivered message last into the model of this file.
            kept.push_back(m_files[m_doc].back());
        }
        if (m_asyncTarget == m_doc && written != m_doc) {
            m_asyncTarget.clear();  // it stays in the file that was open
        }
        m_files[written] = kept;
        // After Save as the document is the target, so the following steps model that file.
        m_doc = written;
        m_list = lines;
        m_modified = false;
        std::vector<int> nowSelected;
        for (size_t i : Selected()) {
            // A selected row past the end of the list gives -1, which can never match a remembered
            // id.
            nowSelected.push_back(i < m_list.size() ? m_list[i].id : -1);
        }
        if (!selectedIds.empty() && nowSelected != selectedIds) {
            return Fail("Save did not keep the selected messages selected");
        }
        return true;
    }

    // A delivery in two writes to the open file while the window looks for mail over and over,
    // as its timer does: the mail is taken once it is whole, never taken for a change.
    bool DeliverWhileLooking() {
        ++counts["procmail-like delivery"];
        Deliver(m_doc, false, true);
        QProcess& peer = *m_peers.back();
        while (peer.state() != QProcess::NotRunning) {
            Window().CheckForNewMail();
            ++counts["mail checks during a delivery"];
            peer.waitForFinished(3);
        }
        return true;
    }

    // Another program rewrites the open file; the user answers whether to read it again.
    bool Rewrite() {
        ++counts["rewritten by another program"];
        std::vector<Stored>& file = m_files[m_doc];
        if (m_stale || file.size() < 2) {
            return true;
        }
        // The script removes the message at this index of mailbox's keys, and the model erases the
        // same index, so both assume file order.
        const size_t gone = m_random.Below(file.size());
        const bool reopen = m_random.Percent(70);
        Prompter().AnswerBox(reopen ? BoxAnswer::Yes : BoxAnswer::No);
        m_allowedBoxes.push_back("The mail file was changed by another program");
        // execute blocks until the script has written and unlocked the file.
        if (QProcess::execute("python3", {QString::fromStdString(m_rewrite),
                                          QString::fromStdString(m_doc), QString::number(gone)}) !=
            0) {
            return Fail("the rewriting peer failed");
        }
        file.erase(file.begin() + static_cast<long>(gone));
        // The mail check finds the change and asks; Yes reads the file again and rebuilds the
        // list, No leaves the list stale, which relaxes Check.
        Window().CheckForNewMail();
        if (reopen) {
            m_list = ListFromFile(m_doc);
            m_modified = false;
            return ExpectFirstUnreadSelected();
        }
        m_stale = true;
        return true;
    }

    // roll from 0 to 99: select 18, view 10, delete 12, undelete 5, move 6, copy 6, save 10, save
    // as 3, open 5, print 2, deliveries 13 (half procmail-like when a document is open), rewrite
    // 3, mail check 7.
    const char* Step() {
        m_allowedBoxes.clear();
        const size_t boxesBefore = Prompter().boxes.size();
        // Check looks only at boxes shown since this count, so earlier steps' boxes are not judged
        // again.
        m_boxesBefore = boxesBefore;
        const int roll = static_cast<int>(m_random.Below(100));
        bool ok = true;
        const char* action = "";
        if (roll < 18) {
            action = "select";
            ++counts[action];
            SelectSome(50);
        } else if (roll < 28) {
            action = "view";
            ++counts[action];
            SelectSome(3);
            if (m_stale) {
                m_allowedBoxes.push_back("Global Lock failed, cannot read message");
            }
            const std::vector<size_t> selected =
                SelectedOrExpectBox("Select a message to view first");
            Window().Command(CM_MSGVIEW);
            // Viewing marks every selected line read; the document is modified only when one of
            // them was unread.
            for (size_t i : selected) {
                m_modified = m_modified || !m_list[i].read;
                m_list[i].read = true;
            }
        } else if (roll < 40) {
            action = "delete";
            ++counts[action];
            SelectSome(30);
            const std::vector<size_t> selected =
                SelectedOrExpectBox("Select a message to delete first");
            Window().Command(CM_MSGDELETE);
            for (size_t i : selected) {
                m_list[i].deleted = true;
                m_modified = true;
            }
            // After a delete the selection must be the line after the last one deleted, unless
            // that was the list's last line.
            if (!selected.empty() && selected.back() + 1 < m_list.size() &&
                Selected() != std::vector<size_t>{selected.back() + 1}) {
                ok = Fail("Delete did not move on to the next line");
            }
        } else if (roll < 45) {
            action = "undelete";
            ++counts[action];
            SelectSome(30);
            const std::vector<size_t> selected =
                SelectedOrExpectBox("Select a message to undelete first");
            Window().Command(CM_MSGUNDELETE);
            for (size_t i : selected) {
                // Undelete changes the document only when a line was deleted.
                m_modified = m_modified || m_list[i].deleted;
                m_list[i].deleted = false;
            }
        } else if (roll < 51) {
            action = "move";
            ok = Transfer(true);
        } else if (roll < 57) {
            action = "copy";
            ok = Transfer(false);
        } else if (roll < 67) {
            action = "save";
            ok = Save({});
        } else if (roll < 70) {
            action = "save as";
            const std::string target =
                m_random.Percent(50) ? m_second : m_dir.File("saved/copy" + std::to_string(m_step));
            ok = Save(target);
        } else if (roll < 75) {
            action = "open";
            ok = Open(m_random.Percent(80) ? m_inbox : m_second);
        } else if (roll < 77) {
            action = "print";
            ++counts[action];
            Window().Command(CM_LISTPRINT);
        } else if (roll < 90 && !m_doc.empty() && m_random.Percent(50)) {
            action = "procmail-like delivery";
            ok = DeliverWhileLooking();
        } else if (roll < 90) {
            action = "delivery";
            ++counts[action];
            // 85 percent go to the open document, the rest (or all, with no document) to the first
            // archive; the step waits for the peer.
            Deliver(m_random.Percent(85) && !m_doc.empty() ? m_doc : m_targets[0], true);
        } else if (roll < 93) {
            action = "rewrite";
            ok = Rewrite();
        } else {
            action = "mail check";
            ++counts[action];
            Window().CheckForNewMail();
        }
        return ok ? action : nullptr;
    }

    // Checks in order: the window is still open, every new box was allowed, no queued answer is
    // left, the wait cursor is gone, every file matches its model, then the list, preview and
    // title.
    bool Check(const char* action) {
        const std::string what = std::string(action) + ": ";
        MailListWindow& window = Window();
        if (!window.isVisible()) {
            return Fail(what + "the window closed during long work");
        }
        for (size_t i = m_boxesBefore; i < Prompter().boxes.size(); ++i) {
            const std::string& text = Prompter().boxes[i].text;
            if (m_options.verbose) {
                std::fprintf(stderr, "  box: %s\n", text.c_str());
            }
            const bool allowed = std::any_of(
                m_allowedBoxes.begin(), m_allowedBoxes.end(),
                [&](const std::string& start) { return start == "*" || text.starts_with(start); });
            if (!allowed) {
                return Fail(what + "unexpected box: " + text);
            }
        }
        m_boxesBefore = Prompter().boxes.size();
        if (!Prompter().boxAnswers.empty() || !Prompter().fileAnswers.empty()) {
            return Fail(what + "a box or file dialog that should have come did not");
        }
        if (Prompter().waitDepth != 0) {
            return Fail(what + "the wait cursor stayed");
        }
        Prompter().progress.clear();
        // Every file holds exactly the messages it should, in order, with their read marks.
        for (const auto& [path, expected] : m_files) {
            const std::vector<Stored> found = Reading(path);
            if (found != expected) {
                return Fail(what + path + " holds\n  " + Ids(found) + "\nexpected\n  " +
                            Ids(expected));
            }
        }
        if (m_doc.empty()) {
            return true;
        }
        const MailFile& document = window.Document();
        // The view's rows, the document's messages and the model's lines must all be the same
        // number.
        if (static_cast<size_t>(window.Model().rowCount()) != document.Count() ||
            document.Count() != m_list.size()) {
            return Fail(what + "the list has " + std::to_string(window.Model().rowCount()) +
                        " lines and the document " + std::to_string(document.Count()) +
                        ", expected " + std::to_string(m_list.size()));
        }
        size_t unread = 0;
        const std::vector<Stored>& file = m_files[m_doc];
        for (size_t i = 0; i < m_list.size(); ++i) {
            const MailMsg& msg = document.MessageAt(i);
            const Line& line = m_list[i];
            if (IdOf(msg.Subject()) != line.id) {
                return Fail(what + "line " + std::to_string(i) + " shows " +
                            std::string(msg.Subject()) + ", expected id" + std::to_string(line.id));
            }
            // On a stale list only the ids are compared, since the file no longer matches it.
            if (m_stale) {
                continue;
            }
            // The list is the file's messages, with the marks made since it was read.
            if (i >= file.size() || file[i].id != line.id || (file[i].read && !line.read)) {
                return Fail(what + "line " + std::to_string(i) + " is not the file's message");
            }
            if (msg.isRead != line.read || msg.isDeleted != line.deleted) {
                return Fail(what + "line " + std::to_string(i) + " has the wrong marks");
            }
            // Unread lines that are not deleted are counted for the title.
            unread += !line.read && !line.deleted ? 1 : 0;
        }
        // The preview shows the one selected message once the events of the step are through.
        QCoreApplication::processEvents();
        const std::vector<size_t> selected = window.SelectedIndexes();
        const std::optional<MessagePlace> previewed = window.Preview().Shown();
        // With one line selected the preview may show only that message; with several it must show
        // none.
        if (selected.size() == 1 && previewed && previewed->index != selected.front()) {
            return Fail(what + "the preview shows message " + std::to_string(previewed->index) +
                        ", the list selects " + std::to_string(selected.front()));
        }
        if (selected.size() > 1 && previewed) {
            return Fail(what + "the preview shows a message while many are selected");
        }
        // The title is the path with " (N unread)" when N is above zero; on a stale list only the
        // path prefix is checked.
        QString title = QString::fromStdString(m_doc);
        if (!m_stale) {
            if (unread > 0) {
                title += QString(" (%1 unread)").arg(unread);
            }
            if (window.windowTitle() != title) {
                return Fail(what + "title " + window.windowTitle().toStdString() + ", expected " +
                            title.toStdString());
            }
            if (document.IsModified() != m_modified) {
                return Fail(what + "the document's modified flag is wrong");
            }
        } else if (!window.windowTitle().startsWith(title)) {
            return Fail(what + "title " + window.windowTitle().toStdString());
        }
        return true;
    }

    // size -1 never equals a real size, so the first Reading of a path always scans it.
    struct Seen {
        off_t size = -1;
        ino_t inode = 0;
        long long mtime = 0;
        std::vector<Stored> stored;
    };

    Options m_options;
    Random m_random;
    // Declared before m_app, so the application is destroyed before its profile and folder.
    TempProfile m_profile;
    TempDir m_dir;
    // The same setup as TestApplication but with the pumping prompter; the application is
    // destroyed before TheApplication is cleared.
    struct App {
        PumpingPrompter prompter;
        std::unique_ptr<MailApplication> app;
        App() : app(std::make_unique<MailApplication>("TolvaMail", prompter)) {
            TheApplication = app.get();
        }
        ~App() {
            app.reset();
            TheApplication = nullptr;
        }
    } m_app;
    std::string m_deliver;
    std::string m_procmailLike;
    std::string m_rewrite;
    std::string m_inbox;
    std::string m_second;
    std::vector<std::string> m_targets;
    // The messages each file must hold, in order, keyed by full path.
    std::map<std::string, std::vector<Stored>> m_files;
    std::map<std::string, Seen> m_seen;
    std::vector<std::unique_ptr<QProcess>> m_peers;
    // The file that got a delivery during the current step, cleared in Settle.
    std::string m_asyncTarget;
    std::vector<Line> m_list;
    std::string m_doc;
    // Set when a rewrite was answered No: the list no longer matches the file.
    bool m_stale = false;
    // What the document's modified flag must be, compared in Check while the list is not stale.
    bool m_modified = false;
    std::string m_openStart;
    std::string m_transferStart;
    // Box texts the current step may show, matched as prefixes.
    std::vector<std::string> m_allowedBoxes;
    size_t m_boxesBefore = 0;
    int m_nextId = 1;
    int m_step = 0;
    std::string m_failure;
};

}  // namespace tolva::windowmodel
