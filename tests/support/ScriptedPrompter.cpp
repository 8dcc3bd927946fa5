// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScriptedPrompter.h"

namespace tolva {

// Records the box, then runs whileBoxOpen, then answers. Scripted answers are used in the order
// boxes appear, and the defaults below apply only once the script is empty.
BoxAnswer ScriptedPrompter::MessageBox(OwnerWindow owner, const std::string& text,
                                       const std::string& caption, BoxIcon icon,
                                       BoxButtons buttons) {
    // Only whether an owner was given is kept, not the window itself.
    boxes.push_back({owner != nullptr, text, caption, icon, buttons});
    if (whileBoxOpen) {
        whileBoxOpen();
    }
    if (!boxAnswers.empty()) {
        BoxAnswer answer = boxAnswers.front();
        boxAnswers.pop_front();
        return answer;
    }
    // With no script: RetryCancel answers Retry, both Yes/No forms answer Yes, and every other
    // button set answers Ok.
    switch (buttons) {
        case BoxButtons::RetryCancel:
            return BoxAnswer::Retry;
        case BoxButtons::YesNo:
        case BoxButtons::YesNoCancel:
            return BoxAnswer::Yes;
        default:
            return BoxAnswer::Ok;
    }
}

BoxAnswer ScriptedPrompter::MessageBoxCancelDefault(OwnerWindow owner, const std::string& text,
                                                    const std::string& caption, BoxIcon icon,
                                                    BoxButtons buttons) {
    // The answer comes from the same script and defaults as MessageBox, so flagging
    // cancelIsDefault does not change it. The flag only marks the box just recorded.
    const BoxAnswer answer = MessageBox(owner, text, caption, icon, buttons);
    boxes.back().cancelIsDefault = true;
    return answer;
}

FileDialogResult ScriptedPrompter::AskFileName(const FileDialogRequest& request) {
    fileDialogs.push_back(request);
    // With nothing scripted, the answer is a value-initialised FileDialogResult.
    if (fileAnswers.empty()) {
        return {};
    }
    FileDialogResult result = fileAnswers.front();
    fileAnswers.pop_front();
    return result;
}

void ScriptedPrompter::BeginWait() {
    // waitDepth rises and falls with nesting, so a test can check it returns to 0. waitCount only
    // grows.
    ++waitDepth;
    ++waitCount;
}

void ScriptedPrompter::EndWait() {
    --waitDepth;
}

bool ScriptedPrompter::ProgressOrStop(long long done, long long total) {
    progress.emplace_back(done, total);
    // The report is recorded before the check. With stopAfter 3, the first two reports return true
    // and the third returns false.
    return progress.size() < stopAfter;
}

void ScriptedPrompter::ProgressText(const std::string& what, const std::string& unit) {
    progressTexts.push_back(what + " [" + unit + "]");
}

void ScriptedPrompter::ProgressCommitted(const std::string& what) {
    committed = true;
    progressTexts.push_back(what);
}

bool ScriptedPrompter::WaitingOrStop(const std::string& what) {
    // Consecutive waits with the same text are recorded once.
    if (progressTexts.empty() || progressTexts.back() != what) {
        progressTexts.push_back(what);
    }
    // With stopWaitingAfter 2, the first wait returns true and the second returns false.
    return ++waits < stopWaitingAfter;
}

std::vector<std::string> ScriptedPrompter::Texts() const {
    std::vector<std::string> texts;
    for (const Box& box : boxes) {
        texts.push_back(box.text);
    }
    return texts;
}

}  // namespace tolva
