// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <string>

namespace tolva {

// Tells when the open mail file may have changed: at once through the file system's
// notifications, and every few seconds as well, for file systems that send none and for
// deliveries that were still being written when last looked at.
class MailFileWatcher : public QObject {
    Q_OBJECT
  public:
    explicit MailFileWatcher(QObject* parent = nullptr);

    // Watches the file at path; an empty path watches nothing.
    void Watch(const std::string& path);

  signals:
    void MayHaveChanged();

  private:
    QFileSystemWatcher m_watcher;
    QTimer m_poll;
    QTimer m_settle;
};

}  // namespace tolva
