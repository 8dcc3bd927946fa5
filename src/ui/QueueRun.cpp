/*
 * Starts one background delivery pass after a send when the queue settings allow it, using the
 * runner program beside the executable.
 */
#include "ui/QueueRun.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include "queue/QueueSettings.h"

namespace tolva {

void StartQueueRunAfterSend() {
    if (!QueueSettings::DeliverAfterSend()) {
        return;
    }
    const QString runner = QCoreApplication::applicationDirPath() + "/tolvamail-queue";
    // A missing or non-executable runner is skipped without a message.
    if (QFileInfo(runner).isExecutable()) {
        QProcess::startDetached(runner, {"--once"});
    }
}

}  // namespace tolva
