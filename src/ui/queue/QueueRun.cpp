// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/queue/QueueRun.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <memory>
#include <set>

#include "platform/File.h"
#include "platform/Prompter.h"
#include "queue/QueueEntry.h"
#include "queue/QueueSettings.h"
#include "queue/QueueState.h"
#include "settings/ProfileSettings.h"
#include "ui/MailApplication.h"

namespace tolva {

namespace {

// How long the entries of one send are watched: the runner's own limit for a transport.
constexpr int kWatchMilliseconds = 10 * 60 * 1000;
// Milliseconds between looks at the queue directories. The watch gives up after 600000 / 300 =
// 2000 looks.
constexpr int kLookEvery = 300;

bool Exists(const std::string& path) {
    return QFileInfo::exists(QString::fromStdString(path));
}

// Watches the entries until each was delivered, put off or refused; a refusal is shown.
void WatchEntries(const std::string& queue, const std::vector<int32_t>& entries) {
    // The timer's parent is the application, so the watch outlives the window that sent. left and
    // waited live in shared pointers because the lambda's by-value captures are const, yet both
    // must change from one tick to the next.
    auto* timer = new QTimer(QCoreApplication::instance());
    auto left = std::make_shared<std::set<int32_t>>(entries.begin(), entries.end());
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        *waited += kLookEvery;
        for (auto it = left->begin(); it != left->end();) {
            const int32_t n = *it;
            // An entry counts as put off while its .txt is still in the queue with an .err beside
            // it and no .lck. It counts as refused when it has left the queue and its .wrk is in
            // failed/.
            const bool inQueue = Exists(EntryPath(queue, n, ".txt"));
            const bool putOff = inQueue && Exists(EntryPath(queue, n, ".err")) &&
                                !Exists(EntryPath(queue, n, ".lck"));
            const std::string failed = queue + "/failed";
            // Each refused entry is erased right after its box, so the box shows once per entry.
            if (!inQueue && Exists(EntryPath(failed, n, ".wrk"))) {
                std::string report, control;
                ReadQueueFile(EntryPath(failed, n, ".err"), report);
                ReadQueueFile(EntryPath(failed, n, ".wrk"), control);
                std::string to;
                for (const std::string& recipient : ParseControlFile(control).recipients) {
                    to += (to.empty() ? "" : ", ") + recipient;
                }
                TheApplication->GetPrompter().MessageBox(
                    nullptr,
                    "The message to " + to + " could not be sent:\n" + report +
                        "\nIt is kept in Message / Queue..., where it can be tried again.",
                    "Error", BoxIcon::Exclamation, BoxButtons::Ok);
            }
            // Only entries still queued and not put off stay watched; erase returns the next
            // position, so the loop goes on correctly.
            it = inQueue && !putOff ? std::next(it) : left->erase(it);
        }
        // Stops once every entry settled or the ten minutes ran out. deleteLater is used because
        // this code runs inside the timer's own signal.
        if (left->empty() || *waited >= kWatchMilliseconds) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(kLookEvery);
}

}  // namespace

void StartQueueRunAfterSend(const std::vector<int32_t>& entries) {
    if (QueueSettings::DeliverAfterSend()) {
        StartQueueRun(entries);
    }
}

void StartQueueRun(const std::vector<int32_t>& entries) {
    // The runner must sit beside this executable. startDetached leaves it running on its own, and
    // entries are watched only when the start succeeded and there are some.
    const QString runner = QCoreApplication::applicationDirPath() + "/tolvamail-queue";
    if (QFileInfo(runner).isExecutable() && QProcess::startDetached(runner, {"--once"}) &&
        !entries.empty()) {
        // The queue directory comes from the profile, with forward slashes.
        WatchEntries(WithForwardSlashes(ProfileSettings::ReadSetting("MailQueue")), entries);
    }
}

}  // namespace tolva
