// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/Prompter.h"

namespace tolva {

// A Prompter for tests: records every box and dialog, answers from a script.
// With the script empty, a box is answered with its first button (Ok, Retry or Yes) and a
// file dialog is cancelled.
class ScriptedPrompter : public Prompter {
  public:
    struct Box {
        bool hasOwner;
        std::string text;
        std::string caption;
        BoxIcon icon;
        BoxButtons buttons;
        bool cancelIsDefault = false;
    };

    std::vector<Box> boxes;
    std::vector<FileDialogRequest> fileDialogs;
    std::deque<BoxAnswer> boxAnswers;
    std::deque<FileDialogResult> fileAnswers;
    int waitDepth = 0;
    int waitCount = 0;
    // Every progress report the user may stop (done, total); after stopAfter of them the
    // user asks to stop.
    std::vector<std::pair<long long, long long>> progress;
    size_t stopAfter = SIZE_MAX;
    // Runs while each box is open, as the user reads it (events, timers), before its answer.
    std::function<void()> whileBoxOpen;
    // What the progress box was told to say (ProgressText, ProgressCommitted, WaitingOrStop),
    // in order, and whether the work said it can no longer stop.
    std::vector<std::string> progressTexts;
    bool committed = false;
    // Lock waits; at the stopWaitingAfter-th the user asks to stop waiting.
    size_t waits = 0;
    size_t stopWaitingAfter = SIZE_MAX;

    BoxAnswer MessageBox(OwnerWindow owner, const std::string& text, const std::string& caption,
                         BoxIcon icon, BoxButtons buttons) override;
    BoxAnswer MessageBoxCancelDefault(OwnerWindow owner, const std::string& text,
                                      const std::string& caption, BoxIcon icon,
                                      BoxButtons buttons) override;
    FileDialogResult AskFileName(const FileDialogRequest& request) override;
    void BeginWait() override;
    void EndWait() override;
    bool ProgressOrStop(long long done, long long total) override;
    void ProgressText(const std::string& what, const std::string& unit) override;
    void ProgressCommitted(const std::string& what) override;
    bool WaitingOrStop(const std::string& what) override;

    // Convenience for scripting.
    void AnswerBox(BoxAnswer answer) { boxAnswers.push_back(answer); }
    void AnswerFile(const std::string& path) { fileAnswers.push_back({true, path, 0}); }
    void CancelFile(long errorCode = 0) { fileAnswers.push_back({false, {}, errorCode}); }
    std::vector<std::string> Texts() const;
};

}  // namespace tolva
