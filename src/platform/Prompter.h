// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/File.h"

namespace tolva {

// The window that owns a box or dialog: opaque to the core, a QWidget* in the program.
// nullptr means no owner.
using OwnerWindow = const void*;

enum class BoxIcon { None, Stop, Exclamation, Information, Question };
// OkSaveDraftCancel: OK, "Save Draft" and Cancel, for closing a message that was not sent.
enum class BoxButtons { Ok, OkCancel, RetryCancel, YesNo, YesNoCancel, OkSaveDraftCancel };
enum class BoxAnswer { Ok, Cancel, Retry, Yes, No, SaveDraft };

struct FileDialogRequest {
    OwnerWindow owner = nullptr;
    bool save = false;  // the Save dialog, else the Open dialog
    // Pairs of description and patterns, e.g. {"Mail Files (*.txt)", "*.txt"}: patterns are
    // separated by ';', and "*." stands for a name without an extension, as it always has.
    std::vector<std::pair<std::string, std::string>> filters;
    int filterIndex = 1;  // 1-based, as the dialogs count
    std::string initialDir;
    std::string initialName;  // the file name the dialog proposes; empty: none
    std::string title;        // empty: the dialog's own
    bool fileMustExist = false;
    bool pathMustExist = false;
    bool overwritePrompt = false;
    bool directory = false;  // a folder is chosen, not a file
    // Our own files that are not mail (the alias file, the queue folder and what is in it):
    // left out of the list by every filter but "*.*".
    std::vector<std::string> notMail;
};

struct FileDialogResult {
    bool accepted = false;
    std::string path;
    long errorCode = 0;  // when not accepted: 0 means the user cancelled
};

// How the program talks to the user: message boxes, file dialogs, the wait cursor.
// The program shows real dialogs; tests script the answers.
class Prompter {
  public:
    virtual ~Prompter() = default;
    virtual BoxAnswer MessageBox(OwnerWindow owner, const std::string& text,
                                 const std::string& caption, BoxIcon icon, BoxButtons buttons) = 0;
    // As MessageBox, but with the last button (Cancel, No) as the default: for questions whose
    // first answer throws work away, so that Enter keeps the work.
    virtual BoxAnswer MessageBoxCancelDefault(OwnerWindow owner, const std::string& text,
                                              const std::string& caption, BoxIcon icon,
                                              BoxButtons buttons) {
        return MessageBox(owner, text, caption, icon, buttons);
    }
    virtual FileDialogResult AskFileName(const FileDialogRequest& request) = 0;
    virtual void BeginWait() {}
    virtual void EndWait() {}
    // Progress of a long operation, done out of total (both in bytes or items).
    virtual void Progress(long long /*done*/, long long /*total*/) {}
    // Progress of a long operation the user may stop: false once the user asked to stop it.
    virtual bool ProgressOrStop(long long done, long long total) {
        Progress(done, total);
        return true;
    }
    // What the progress box of the work until EndWait says before its figures ("Saving
    // inbox" shows as "Saving inbox: 48 of 212 MB"); unit: "MB" for figures in bytes, else
    // what is counted ("messages").
    virtual void ProgressText(const std::string& /*what*/, const std::string& /*unit*/) {}
    // The work can no longer be stopped: the box says what it finishes and Cancel goes.
    virtual void ProgressCommitted(const std::string& /*what*/) {}
    // Asked again and again while another program holds a lock we wait for: the box says
    // what after a moment, with Cancel. False once the user asked to stop waiting.
    virtual bool WaitingOrStop(const std::string& /*what*/) { return true; }
};

// Tells the user that a common file dialog failed ("GetOpenFileName returned Error #12291"):
// dialog names the dialog as the message does, code is the result's errorCode.
void ReportFileDialogError(Prompter& prompter, OwnerWindow owner, const char* dialog, long code);

// Tells the user that a file in a shared folder (queue, profile, aliases) was left alone
// because it is a link, a FIFO, a device or a directory rather than a regular file.
void ReportNotARegularFile(Prompter& prompter, OwnerWindow owner, const std::string& path);

// Tells the user why File::OpenChecked refused a file ("PATH\nwas not used: REASON.").
void ReportRefusal(Prompter& prompter, OwnerWindow owner, const FileRefusal& refusal);

// Shows the wait cursor for the life of a scope.
class WaitCursor {
  public:
    explicit WaitCursor(Prompter& prompter) : m_prompter(prompter) { m_prompter.BeginWait(); }
    ~WaitCursor() { m_prompter.EndWait(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

  private:
    Prompter& m_prompter;
};

}  // namespace tolva
