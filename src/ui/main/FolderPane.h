// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileSystemWatcher>
#include <QTimer>
#include <QTreeWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "listing/MailFolderCounts.h"

class QThread;

namespace tolva {

// The mail files of the mail folder (and its subfolders) and the files opened lately, each
// with its unread and message counts. Counting runs on a thread of its own over a cache of
// counts by size and time, and starts again whenever the folder or a listed file changes.
class FolderPane : public QTreeWidget {
    Q_OBJECT
  public:
    enum Column { kName, kUnread, kTotal };

    explicit FolderPane(QWidget* parent = nullptr);
    ~FolderPane() override;

    // The folder listed (MailDir); recent: files opened lately, the last one first.
    void SetFolder(const std::string& folder, std::vector<std::string> recent);
    // The file open in the main window, whose counts it gives as they change.
    void SetOpenFile(const std::string& path, size_t messages, size_t unread);
    // Looks at the files again (the counts of changed ones are read anew).
    void Refresh();
    // Whether a count is under way; for tests.
    bool Counting() const { return m_worker != nullptr; }
    // The item of path, nullptr when it is not listed.
    QTreeWidgetItem* ItemOf(const std::string& path) const;

    // Files opened lately, kept in our own state file; path goes first.
    static std::vector<std::string> RecentFiles();
    static void RememberRecent(const std::string& path);

  signals:
    // The user chose the file at path.
    void OpenRequested(const std::string& path);
    // A count finished and the items show it.
    void Counted();

  private:
    struct CountedFile {
        std::string path;
        bool ok = false;
        MailCounts counts;
    };
    struct CountResult {
        std::vector<std::string> folderFiles;
        std::vector<CountedFile> counted;
    };
    void Rebuild();
    void TakeCounts();
    void ShowCounts(QTreeWidgetItem* item, const MailCounts& counts);

    std::string m_folder;
    std::vector<std::string> m_recent;
    std::string m_openFile;
    MailCounts m_openCounts;
    QTreeWidgetItem* m_folderItem = nullptr;
    QTreeWidgetItem* m_recentItem = nullptr;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QTimer m_poll;
    QThread* m_worker = nullptr;
    bool m_again = false;
    std::shared_ptr<CountResult> m_result;
    std::vector<std::string> m_folderFiles;
    std::map<std::string, MailCounts> m_counts;
};

}  // namespace tolva
