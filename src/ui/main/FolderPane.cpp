// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/FolderPane.h"

#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QThread>
#include <filesystem>

#include "platform/PrivateFolder.h"
#include "settings/OwnState.h"
#include "ui/qt/TextCodec.h"

namespace tolva {

namespace {

constexpr int kRecentKept = 8;
constexpr int kPathRole = Qt::UserRole;

std::string RecentKey(int n) {
    return "RecentFile" + std::to_string(n);
}

std::string CachePath() {
    const std::string folder = PrivateFolderPath();
    return PrivateFolderReady(folder) ? folder + "/folder-counts" : std::string();
}

}  // namespace

FolderPane::FolderPane(QWidget* parent) : QTreeWidget(parent) {
    setObjectName("folders");
    setColumnCount(3);
    setHeaderLabels({"Mail Files", "Unread", "Total"});
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(kName, QHeaderView::Stretch);
    header()->setSectionResizeMode(kUnread, QHeaderView::ResizeToContents);
    header()->setSectionResizeMode(kTotal, QHeaderView::ResizeToContents);
    m_folderItem = new QTreeWidgetItem(this, {"Mail folder"});
    m_recentItem = new QTreeWidgetItem(this, {"Recent"});
    for (QTreeWidgetItem* group : {m_folderItem, m_recentItem}) {
        group->setFlags(Qt::ItemIsEnabled);
        group->setExpanded(true);
    }
    connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        const QByteArray path = item->data(kName, kPathRole).toByteArray();
        if (!path.isEmpty()) {
            emit OpenRequested(path.toStdString());
        }
    });
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        const QByteArray path = item->data(kName, kPathRole).toByteArray();
        if (!path.isEmpty()) {
            emit OpenRequested(path.toStdString());
        }
    });
    // Deliveries come in bursts: the count waits until they have settled.
    m_settle.setSingleShot(true);
    m_settle.setInterval(500);
    connect(&m_settle, &QTimer::timeout, this, &FolderPane::Refresh);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { m_settle.start(); });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_settle.start(); });
    // For file systems that send no notifications.
    m_poll.setInterval(30000);
    connect(&m_poll, &QTimer::timeout, this, &FolderPane::Refresh);
    m_poll.start();
}

FolderPane::~FolderPane() {
    if (m_worker != nullptr) {
        m_worker->wait();
        delete m_worker;
    }
}

std::vector<std::string> FolderPane::RecentFiles() {
    std::vector<std::string> files;
    for (int n = 1; n <= kRecentKept; ++n) {
        std::string path = OwnState::Read(RecentKey(n));
        if (!path.empty()) {
            files.push_back(std::move(path));
        }
    }
    return files;
}

void FolderPane::RememberRecent(const std::string& path) {
    std::vector<std::string> files = RecentFiles();
    std::erase(files, path);
    files.insert(files.begin(), path);
    for (int n = 1; n <= kRecentKept; ++n) {
        const size_t i = static_cast<size_t>(n - 1);
        // A list that cannot be kept only means the pane shows fewer files next time.
        (void)OwnState::Write(RecentKey(n), i < files.size() ? files[i] : std::string());
    }
}

void FolderPane::SetFolder(const std::string& folder, std::vector<std::string> recent) {
    m_folder = folder;
    m_recent = std::move(recent);
    Rebuild();
    Refresh();
}

void FolderPane::SetOpenFile(const std::string& path, size_t messages, size_t unread) {
    m_openFile = path;
    m_openCounts = {messages, unread};
    for (QTreeWidgetItem* group : {m_folderItem, m_recentItem}) {
        for (int i = 0; i < group->childCount(); ++i) {
            QTreeWidgetItem* item = group->child(i);
            const std::string itemPath = item->data(kName, kPathRole).toByteArray().toStdString();
            if (itemPath == path) {
                ShowCounts(item, m_openCounts);
            }
            QFont font = item->font(kName);
            font.setItalic(itemPath == path);
            item->setFont(kName, font);
        }
    }
}

QTreeWidgetItem* FolderPane::ItemOf(const std::string& path) const {
    for (QTreeWidgetItem* group : {m_folderItem, m_recentItem}) {
        for (int i = 0; i < group->childCount(); ++i) {
            if (group->child(i)->data(kName, kPathRole).toByteArray().toStdString() == path) {
                return group->child(i);
            }
        }
    }
    return nullptr;
}

void FolderPane::Refresh() {
    if (m_worker != nullptr) {
        m_again = true;
        return;
    }
    m_result = std::make_shared<CountResult>();
    // The open file's counts come from the window: a large one is not read again for each
    // delivery.
    // The cache's place is found here: the environment is read on this thread only.
    m_worker = QThread::create([folder = m_folder, recent = m_recent, open = m_openFile,
                                result = m_result, cache = CachePath()] {
        MailFolderCounts counts(cache);
        result->folderFiles = FindMailFiles(folder);
        const std::vector<std::string>* const lists[] = {&result->folderFiles, &recent};
        for (const std::vector<std::string>* files : lists) {
            for (const std::string& path : *files) {
                if (path == open) {
                    continue;
                }
                CountedFile counted{.path = path, .ok = false, .counts = {}};
                counted.ok = counts.Count(path, counted.counts);
                result->counted.push_back(std::move(counted));
            }
        }
        // Counts that cannot be kept are only read again next time.
        (void)counts.Save();
    });
    connect(m_worker, &QThread::finished, this, &FolderPane::TakeCounts);
    m_worker->start(QThread::LowPriority);
}

void FolderPane::TakeCounts() {
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;
    const std::shared_ptr<CountResult> result = std::move(m_result);
    if (result->folderFiles != m_folderFiles) {
        m_folderFiles = result->folderFiles;
        Rebuild();
    }
    m_counts.clear();
    for (const CountedFile& file : result->counted) {
        if (file.ok) {
            m_counts[file.path] = file.counts;
        }
    }
    for (QTreeWidgetItem* group : {m_folderItem, m_recentItem}) {
        for (int i = 0; i < group->childCount(); ++i) {
            QTreeWidgetItem* item = group->child(i);
            const std::string path = item->data(kName, kPathRole).toByteArray().toStdString();
            const auto found = m_counts.find(path);
            if (path == m_openFile) {
                ShowCounts(item, m_openCounts);
            } else if (found != m_counts.end()) {
                ShowCounts(item, found->second);
            }
        }
    }
    // Watched: the folders (files come and go) and the files listed (mail arrives).
    QStringList paths;
    if (!m_folder.empty()) {
        paths.push_back(QFile::decodeName(QByteArray::fromStdString(m_folder)));
    }
    for (const CountedFile& file : result->counted) {
        const QString path = QFile::decodeName(QByteArray::fromStdString(file.path));
        paths.push_back(path);
        paths.push_back(QFileInfo(path).absolutePath());
    }
    paths.removeDuplicates();
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    for (const QString& path : paths) {
        if (!watched.contains(path)) {
            m_watcher.addPath(path);
        }
    }
    emit Counted();
    if (m_again) {
        m_again = false;
        Refresh();
    }
}

void FolderPane::Rebuild() {
    const auto fill = [this](QTreeWidgetItem* group, const std::vector<std::string>& files,
                             bool relative) {
        qDeleteAll(group->takeChildren());
        for (const std::string& path : files) {
            std::string name = std::filesystem::path(path).filename().string();
            if (relative && !m_folder.empty()) {
                name = std::filesystem::path(path).lexically_relative(m_folder).string();
            }
            auto* item = new QTreeWidgetItem(group, {BytesToQString(name)});
            item->setData(kName, kPathRole, QByteArray::fromStdString(path));
            item->setToolTip(kName, BytesToQString(path));
            item->setTextAlignment(kUnread, Qt::AlignRight | Qt::AlignVCenter);
            item->setTextAlignment(kTotal, Qt::AlignRight | Qt::AlignVCenter);
            const auto found = m_counts.find(path);
            if (path == m_openFile) {
                ShowCounts(item, m_openCounts);
            } else if (found != m_counts.end()) {
                ShowCounts(item, found->second);
            }
        }
    };
    fill(m_folderItem, m_folderFiles, true);
    fill(m_recentItem, m_recent, false);
    m_folderItem->setHidden(m_folder.empty());
    m_recentItem->setHidden(m_recent.empty());
    SetOpenFile(m_openFile, m_openCounts.messages, m_openCounts.unread);
}

void FolderPane::ShowCounts(QTreeWidgetItem* item, const MailCounts& counts) {
    item->setText(kUnread, counts.unread > 0 ? QString::number(counts.unread) : QString());
    item->setText(kTotal, QString::number(counts.messages));
    QFont font = item->font(kName);
    font.setBold(counts.unread > 0);
    for (const int column : {kName, kUnread}) {
        item->setFont(column, font);
    }
}

}  // namespace tolva
