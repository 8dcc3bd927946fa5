// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/MailFileWatcher.h"

#include <QFile>

namespace tolva {

namespace {

constexpr int kPollMilliseconds = 3000;
// A delivery writes in several steps: one look after they settle is enough.
constexpr int kSettleMilliseconds = 200;

}  // namespace

MailFileWatcher::MailFileWatcher(QObject* parent) : QObject(parent) {
    m_poll.setInterval(kPollMilliseconds);
    m_settle.setInterval(kSettleMilliseconds);
    m_settle.setSingleShot(true);
    connect(&m_poll, &QTimer::timeout, this, &MailFileWatcher::MayHaveChanged);
    connect(&m_settle, &QTimer::timeout, this, &MailFileWatcher::MayHaveChanged);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString& path) {
        // A file that was replaced is watched again under its name.
        if (!m_watcher.files().contains(path) && QFile::exists(path)) {
            m_watcher.addPath(path);
        }
        m_settle.start();
    });
}

void MailFileWatcher::Watch(const std::string& path) {
    if (!m_watcher.files().isEmpty()) {
        m_watcher.removePaths(m_watcher.files());
    }
    m_settle.stop();
    if (path.empty()) {
        m_poll.stop();
        return;
    }
    m_watcher.addPath(QFile::decodeName(QByteArray::fromStdString(path)));
    m_poll.start();
}

}  // namespace tolva
