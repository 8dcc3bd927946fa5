// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <memory>

#include "platform/Prompter.h"

class QString;

namespace tolva {

class WorkProgressDialog;

// The program's Prompter: Qt message boxes and file dialogs, the wait cursor and a progress
// dialog that appears only when an operation runs longer than a moment.
// Whether a file dialog's filter patterns (see FileDialogRequest::filters) let fileName through.
bool MatchesFilterPatterns(const QString& fileName, const std::string& patterns);

class QtPrompter : public Prompter {
  public:
    QtPrompter();
    ~QtPrompter() override;

    BoxAnswer MessageBox(OwnerWindow owner, const std::string& text, const std::string& caption,
                         BoxIcon icon, BoxButtons buttons) override;
    BoxAnswer MessageBoxCancelDefault(OwnerWindow owner, const std::string& text,
                                      const std::string& caption, BoxIcon icon,
                                      BoxButtons buttons) override;
    FileDialogResult AskFileName(const FileDialogRequest& request) override;
    void BeginWait() override;
    void EndWait() override;
    void Progress(long long done, long long total) override;
    bool ProgressOrStop(long long done, long long total) override;
    void ProgressText(const std::string& what, const std::string& unit) override;
    void ProgressCommitted(const std::string& what) override;
    bool WaitingOrStop(const std::string& what) override;

    // How long work runs before its box shows.
    static constexpr int kProgressDelayMs = 500;
    // The error codes a file dialog reports, as the old common dialogs numbered them.
    static constexpr long kInvalidFileName = 0x3002;
    static constexpr long kBufferTooSmall = 0x3003;

  private:
    void ShowProgress(long long done, long long total, bool stoppable);
    void MakeProgress();
    void Pump();
    QString ProgressLabel(long long done, long long total) const;

    std::unique_ptr<WorkProgressDialog> m_progress;
    QElapsedTimer m_progressClock;
    QString m_what;
    QString m_unit;
    bool m_committed = false;
};

}  // namespace tolva
