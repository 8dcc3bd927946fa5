// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/qt/QtPrompter.h"

#include <algorithm>

#include <linux/limits.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSortFilterProxyModel>

#include "ui/qt/WorkProgressDialog.h"

namespace tolva {

namespace {

// The handle is taken to point at a QWidget; a null handle gives a dialog without a parent.
QWidget* OwnerWidget(OwnerWindow owner) {
    return static_cast<QWidget*>(const_cast<void*>(owner));
}

// BoxIcon::None gives a box without an icon.
QMessageBox::Icon QtIcon(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::Stop:
            return QMessageBox::Critical;
        case BoxIcon::Exclamation:
            return QMessageBox::Warning;
        case BoxIcon::Information:
            return QMessageBox::Information;
        case BoxIcon::Question:
            return QMessageBox::Question;
        case BoxIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

// Ok gives a single Ok button. OkSaveDraftCancel uses Save, which ShowBox relabels "Save Draft".
QMessageBox::StandardButtons QtButtons(BoxButtons buttons) {
    switch (buttons) {
        case BoxButtons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case BoxButtons::RetryCancel:
            return QMessageBox::Retry | QMessageBox::Cancel;
        case BoxButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case BoxButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case BoxButtons::OkSaveDraftCancel:
            return QMessageBox::Ok | QMessageBox::Save | QMessageBox::Cancel;
        case BoxButtons::Ok:
            break;
    }
    return QMessageBox::Ok;
}

// This is the default button for MessageBox, the first of the set: OkCancel, OkSaveDraftCancel and
// Ok all start on Ok.
QMessageBox::StandardButton FirstButton(BoxButtons buttons) {
    switch (buttons) {
        case BoxButtons::RetryCancel:
            return QMessageBox::Retry;
        case BoxButtons::YesNo:
        case BoxButtons::YesNoCancel:
            return QMessageBox::Yes;
        default:
            return QMessageBox::Ok;
    }
}

// This is the default button for MessageBoxCancelDefault, the last of the set: YesNo has no Cancel
// so it gets No, a lone Ok stays Ok, and every other set gets Cancel.
QMessageBox::StandardButton LastButton(BoxButtons buttons) {
    switch (buttons) {
        case BoxButtons::YesNo:
            return QMessageBox::No;
        case BoxButtons::Ok:
            return QMessageBox::Ok;
        default:
            return QMessageBox::Cancel;
    }
}

// exec() returns the standard button that closed the box; any value not listed here, Cancel among
// them, is read as Cancel.
BoxAnswer AnswerOf(int button) {
    switch (button) {
        case QMessageBox::Ok:
            return BoxAnswer::Ok;
        case QMessageBox::Retry:
            return BoxAnswer::Retry;
        case QMessageBox::Yes:
            return BoxAnswer::Yes;
        case QMessageBox::No:
            return BoxAnswer::No;
        case QMessageBox::Save:
            return BoxAnswer::SaveDraft;
        default:
            return BoxAnswer::Cancel;
    }
}

// The pattern "*." stands for names without a dot, which Qt's own name filters cannot express;
// true sends AskFileName to Qt's widget dialog with a PatternFilter.
bool HasNoExtensionPattern(const FileDialogRequest& request) {
    for (const auto& filter : request.filters) {
        for (const QString& pattern : QString::fromStdString(filter.second).split(';')) {
            if (pattern == "*.") {
                return true;
            }
        }
    }
    return false;
}

// "All Files (*.*)" means every file, with or without a dot in its name.
QString QtFilter(const std::pair<std::string, std::string>& filter) {
    // Qt reads a filter's patterns from the parentheses in its description. Only a filter whose
    // pattern list is exactly "*.*" is rewritten, so "All Files (*.*)" becomes "All Files (*)".
    QString description = QString::fromStdString(filter.first);
    if (filter.second == "*.*") {
        description.replace("(*.*)", "(*)");
    }
    return description;
}

// Lists what the chosen filter's patterns let through, folders always. Qt's own patterns
// cannot say "a name without a dot", so the dialog's model lists everything and this decides.
class PatternFilter : public QSortFilterProxyModel {
  public:
    PatternFilter(const FileDialogRequest& request, QFileDialog& dialog)
        : QSortFilterProxyModel(&dialog), m_request(request), m_dialog(dialog) {
        // Paths are kept in canonical form so links and relative spellings compare equal; an empty
        // path, or one with no canonical form (not existing), is skipped.
        for (const std::string& own : request.notMail) {
            if (const QString real = QFileInfo(QString::fromStdString(own)).canonicalFilePath();
                !own.empty() && !real.isEmpty()) {
                m_notMail << real;
            }
        }
    }

    // This runs on each filterSelected. The Qt filter string is mapped back to the request's
    // patterns by its position, because AskFileName builds nameFilters in the order of
    // request.filters. A string that is not found leaves the patterns empty, and then every row is
    // shown.
    void Use(const QString& qtFilter) {
        m_patterns.clear();
        const int index = static_cast<int>(m_dialog.nameFilters().indexOf(qtFilter));
        if (index >= 0 && static_cast<size_t>(index) < m_request.filters.size()) {
            m_patterns = m_request.filters[static_cast<size_t>(index)].second;
        }
        // The model's own name filters are cleared so that every name reaches filterAcceptsRow and
        // this proxy alone decides.
        if (auto* files = qobject_cast<QFileSystemModel*>(sourceModel())) {
            files->setNameFilters({});
        }
        // This re-runs filterAcceptsRow over the rows already listed, so a change of filter shows
        // at once.
        invalidateFilter();
    }

  protected:
    // With no patterns set, or a source that is not a file system model, every row is shown.
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        const QModelIndex index = sourceModel()->index(row, 0, parent);
        if (files == nullptr || m_patterns.empty()) {
            return true;
        }
        // Under any filter other than "*.*", the request's non-mail files are hidden, and so is
        // everything directly inside its non-mail folders.
        if (m_patterns != "*.*" && IsNotMail(files->filePath(index))) {
            return false;
        }
        // Folders always pass, so the user can still move through the tree.
        return files->isDir(index) || MatchesFilterPatterns(files->fileName(index), m_patterns);
    }

  private:
    // One of the request's own files that are not mail, or in one of its folders.
    bool IsNotMail(const QString& path) const {
        // IsNotMail checks the file's own canonical path and then its containing folder's; only
        // one folder level is checked.
        if (m_notMail.isEmpty()) {
            return false;
        }
        const QFileInfo file(path);
        return m_notMail.contains(file.canonicalFilePath()) ||
               m_notMail.contains(QFileInfo(file.absolutePath()).canonicalFilePath());
    }

    // The request and dialog are held by reference: AskFileName owns both, and this proxy is a
    // child of the dialog, so it is destroyed with the dialog.
    const FileDialogRequest& m_request;
    QFileDialog& m_dialog;
    std::string m_patterns;
    QStringList m_notMail;  // canonical paths
};

// Shows the normal arrow over a box or dialog even while the wait cursor is up.
class ArrowCursor {
  public:
    // The cursor is pushed onto Qt's override stack and popped in the destructor, so a wait cursor
    // set by BeginWait comes back after the box closes.
    ArrowCursor() { QApplication::setOverrideCursor(Qt::ArrowCursor); }
    ~ArrowCursor() { QApplication::restoreOverrideCursor(); }
};

BoxAnswer ShowBox(OwnerWindow owner, const std::string& text, const std::string& caption,
                  BoxIcon icon, BoxButtons buttons, QMessageBox::StandardButton defaultButton) {
    ArrowCursor arrow;
    QMessageBox box(QtIcon(icon), QString::fromStdString(caption), QString::fromStdString(text),
                    QtButtons(buttons), OwnerWidget(owner));
    box.setDefaultButton(defaultButton);
    // Texts name files and addresses ("Ann <ann@x>"): never markup, and wrapped, not cut.
    box.setTextFormat(Qt::PlainText);
    // "qt_msgbox_label" is the object name of the label inside QMessageBox; if no such label is
    // found, the text is left unwrapped.
    if (auto* label = box.findChild<QLabel*>("qt_msgbox_label")) {
        label->setWordWrap(true);
    }
    // A Save button exists only for OkSaveDraftCancel.
    if (QAbstractButton* save = box.button(QMessageBox::Save)) {
        save->setText("Save Draft");
    }
    return AnswerOf(box.exec());
}

}  // namespace

// The patterns are separated by ';'. "*." matches names with no dot at all, and "*.*" matches
// every name, dotless ones too. Any other pattern is a case-insensitive wildcard over the whole
// name: "README" matches "*." but not "*.txt", and "a.TXT" matches "*.txt".
bool MatchesFilterPatterns(const QString& fileName, const std::string& patterns) {
    for (const QString& pattern : QString::fromStdString(patterns).split(';')) {
        if (pattern == "*.") {
            if (!fileName.contains('.')) {
                return true;
            }
        } else if (pattern == "*.*" ||
                   QRegularExpression::fromWildcard(pattern, Qt::CaseInsensitive)
                       .match(fileName)
                       .hasMatch()) {
            return true;
        }
    }
    return false;
}

QtPrompter::QtPrompter() = default;
QtPrompter::~QtPrompter() = default;

BoxAnswer QtPrompter::MessageBox(OwnerWindow owner, const std::string& text,
                                 const std::string& caption, BoxIcon icon, BoxButtons buttons) {
    return ShowBox(owner, text, caption, icon, buttons, FirstButton(buttons));
}

BoxAnswer QtPrompter::MessageBoxCancelDefault(OwnerWindow owner, const std::string& text,
                                              const std::string& caption, BoxIcon icon,
                                              BoxButtons buttons) {
    return ShowBox(owner, text, caption, icon, buttons, LastButton(buttons));
}

FileDialogResult QtPrompter::AskFileName(const FileDialogRequest& request) {
    ArrowCursor arrow;
    QFileDialog dialog(OwnerWidget(request.owner));
    if (!request.title.empty()) {
        dialog.setWindowTitle(QString::fromStdString(request.title));
    }
    // A folder dialog ignores save and fileMustExist, and lists folders only.
    if (request.directory) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
    } else if (request.save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(request.fileMustExist ? QFileDialog::ExistingFile
                                                 : QFileDialog::AnyFile);
        // The overwrite question is left out unless the request asks for it.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(request.fileMustExist ? QFileDialog::ExistingFile
                                                 : QFileDialog::AnyFile);
    }
    QStringList filters;
    for (const auto& filter : request.filters) {
        filters << QtFilter(filter);
    }
    dialog.setNameFilters(filters);
    PatternFilter* patternFilter = nullptr;
    // Qt applies a proxy model only to its own widget dialog, so the native dialog is turned off
    // here.
    if (HasNoExtensionPattern(request)) {
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        patternFilter = new PatternFilter(request, dialog);
        dialog.setProxyModel(patternFilter);
        QObject::connect(&dialog, &QFileDialog::filterSelected, patternFilter, &PatternFilter::Use);
    }
    // filterIndex counts from 1: a value of 2 selects filters[1]. A value of 0, or one past the
    // end, leaves the dialog's own choice in place.
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size()) {
        dialog.selectNameFilter(filters.at(request.filterIndex - 1));
    }
    // filterSelected follows only the user's choices, so the starting filter is applied here by
    // hand.
    if (patternFilter != nullptr) {
        patternFilter->Use(dialog.selectedNameFilter());
    }
    // A dialog without a folder of its own starts where the last one ended, for the run.
    static QString lastFolder;
    // An initialDir takes precedence. lastFolder is function-static, so one folder is shared by
    // every dialog for the life of the process.
    if (!request.initialDir.empty()) {
        dialog.setDirectory(QString::fromStdString(request.initialDir));
    } else if (!lastFolder.isEmpty()) {
        dialog.setDirectory(lastFolder);
    }
    if (!request.initialName.empty()) {
        dialog.selectFile(QString::fromStdString(request.initialName));
    }
    // A cancelled dialog and an accepted one with no selection both return the empty result.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    const QString chosen = dialog.selectedFiles().first();
    // The start folder moves even when the name is then rejected below.
    lastFolder = QFileInfo(chosen).absolutePath();
    // The path is converted to the local 8-bit file name encoding, and its length in bytes, not in
    // characters, is what is checked against PATH_MAX.
    const QByteArray path = QFile::encodeName(chosen);
    if (path.size() >= PATH_MAX) {
        return {false, {}, kBufferTooSmall};
    }
    // Only the containing folder must exist; the file itself need not.
    if (request.pathMustExist && !QFileInfo(chosen).absoluteDir().exists()) {
        return {false, {}, kInvalidFileName};
    }
    return {true, path.toStdString(), 0};
}

// Each BeginWait pushes one wait cursor, and EndWait pops exactly one, so the two calls must come
// in pairs.
void QtPrompter::BeginWait() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

// This also drops the progress box and its label and commit state, so the next piece of work
// starts fresh and stoppable.
void QtPrompter::EndWait() {
    m_progress.reset();
    m_what.clear();
    m_unit.clear();
    m_committed = false;
    QApplication::restoreOverrideCursor();
}

void QtPrompter::Progress(long long done, long long total) {
    ShowProgress(done, total, false);
}

// The return value is true to go on. No box exists when every total so far was 0 or less, and then
// nothing can ask to stop.
bool QtPrompter::ProgressOrStop(long long done, long long total) {
    ShowProgress(done, total, true);
    return !m_progress || !m_progress->StopRequested();
}

// The label and unit are only stored here; they show on the next Progress or ProgressOrStop call.
void QtPrompter::ProgressText(const std::string& what, const std::string& unit) {
    m_what = QString::fromStdString(what);
    m_unit = QString::fromStdString(unit);
}

// From here until EndWait the work cannot be stopped: Stop is disabled now and in every later
// call, and the label drops the counts.
void QtPrompter::ProgressCommitted(const std::string& what) {
    m_committed = true;
    m_what = QString::fromStdString(what);
    if (m_progress) {
        m_progress->SetStoppable(false);
        m_progress->SetText(m_what);
        Pump();
    }
}

// Unlike ShowProgress, this always creates the box and shows a bar with no known length (-1),
// offering Stop unless the work is committed.
bool QtPrompter::WaitingOrStop(const std::string& what) {
    MakeProgress();
    m_progress->SetStoppable(!m_committed);
    m_progress->SetText(QString::fromStdString(what));
    m_progress->SetPermille(-1);
    Pump();
    return !m_progress->StopRequested();
}

// The delay clock starts when the box is first created, not at BeginWait.
void QtPrompter::MakeProgress() {
    if (!m_progress) {
        m_progressClock.start();
        m_progress = std::make_unique<WorkProgressDialog>();
    }
}

// Events are handled only once the box is visible; before the delay has passed, no clicks or
// repaints are processed.
void QtPrompter::Pump() {
    // Shown only when the work lasts; from then on the box (modal) takes the clicks, and
    // nothing reaches the windows whose document is being worked on.
    if (!m_progress->isVisible() && m_progressClock.elapsed() >= kProgressDelayMs) {
        m_progress->show();
    }
    if (m_progress->isVisible()) {
        QCoreApplication::processEvents();
    }
}

QString QtPrompter::ProgressLabel(long long done, long long total) const {
    if (m_what.isEmpty()) {
        return "Please wait...";
    }
    if (m_committed || total <= 0) {
        return m_what;
    }
    // For example, with what "Copying", done 3,500,000 and total 10,000,000, the label reads
    // "Copying: 3 of 10 MB": done is rounded down (3.33 to 3) and total is rounded up (9.54 to
    // 10).
    if (m_unit == "MB") {
        constexpr long long kMB = 1024 * 1024;
        return QString("%1: %2 of %3 MB").arg(m_what).arg(done / kMB).arg((total + kMB - 1) / kMB);
    }
    // Other units are shown raw, for example "Reading: 12 of 40 messages".
    return QString("%1: %2 of %3 %4").arg(m_what).arg(done).arg(total).arg(m_unit);
}

void QtPrompter::ShowProgress(long long done, long long total, bool stoppable) {
    // A total of 0 or less shows nothing and creates no box; it also keeps the division below from
    // being by zero.
    if (total <= 0) {
        return;
    }
    MakeProgress();
    m_progress->SetStoppable(stoppable && !m_committed);
    m_progress->SetText(ProgressLabel(done, total));
    // done is clamped to total so the bar never passes 1000 permille; for example, 250 of 1000
    // gives 250.
    m_progress->SetPermille(static_cast<int>(std::min(done, total) * 1000 / total));
    Pump();
}

}  // namespace tolva
