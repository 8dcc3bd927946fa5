// SPDX-License-Identifier: GPL-3.0-or-later
// Adding stored messages to another mail file (Move and Copy).
#include "mailstore/MailAppender.h"
#include "mailstore/MailFile.h"
#include "mailstore/MailFileBoxes.h"

namespace tolva {

AppendResult MailFile::AppendMessages(const std::vector<size_t>& indexes,
                                      const std::string& target) {
    AppendResult result;
    MailAppender appender;
    // Locked under the name as given and, for a link, under the name of the file it leads
    // to: a peer may know the file by either.
    switch (appender.Begin(target, m_lockOptions)) {
        case MailAppender::Status::Ok:
            break;
        case MailAppender::Status::Locked:
            result.status = AppendResult::Status::Locked;
            return result;
        default:
            result.status = AppendResult::Status::CannotOpen;
            result.error = appender.Error();
            result.refusal = appender.Refusal();
            return result;
    }
    for (size_t index : indexes) {
        std::optional<std::string> text = MessageText(MessageAt(index));
        if (!text) {
            result.status = AppendResult::Status::CannotRead;
            result.failedIndex = index;
            break;
        }
        if (!appender.Append(*text)) {
            result.status = AppendResult::Status::WriteFailed;
            break;
        }
    }
    if (result.status == AppendResult::Status::Ok) {
        if (appender.Finish() == MailAppender::Status::Ok) {
            return result;
        }
        result.status = AppendResult::Status::WriteFailed;
    } else {
        appender.Cancel();
    }
    result.restored = appender.RestoredOriginal();
    result.error = appender.Error();
    return result;
}

void ReportAppendFailure(Prompter& prompter, OwnerWindow owner, const std::string& target,
                         const AppendResult& result) {
    auto stop = [&](const char* text) {
        prompter.MessageBox(owner, text, "Error", BoxIcon::Stop, BoxButtons::Ok);
    };
    switch (result.status) {
        case AppendResult::Status::Ok:
            break;
        case AppendResult::Status::CannotOpen:
            if (result.refusal.ByPolicy()) {
                ReportRefusal(prompter, owner, result.refusal);
            } else {
                stop("Cannot open file to write messages");
            }
            break;
        case AppendResult::Status::Locked:
            MailFileBoxes::Locked(prompter, owner, target);
            break;
        case AppendResult::Status::CannotRead:
            stop("Global Lock failed, cannot read message");
            break;
        case AppendResult::Status::WriteFailed:
            stop("Message write failed");
            break;
    }
    // The target could not be cut back: say so, or the user trusts a file that may end in
    // part of a message.
    if (result.status != AppendResult::Status::Ok && !result.restored) {
        prompter.MessageBox(
            owner, "The end of " + target + " could not be restored; it may hold part of a message",
            "Error", BoxIcon::Stop, BoxButtons::Ok);
    }
}

}  // namespace tolva
