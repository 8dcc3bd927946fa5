// SPDX-License-Identifier: GPL-3.0-or-later
#include "outgoing/QueueWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string_view>
#include <vector>

#include "outgoing/AddressCheck.h"
#include "outgoing/OutgoingMessage.h"

#include "outgoing/AliasFileReader.h"
#include "outgoing/AsciiText.h"
#include "outgoing/ComposeCore.h"
#include "outgoing/HeaderComposer.h"
#include "outgoing/OwnAddress.h"
#include "outgoing/Recipients.h"
#include "outgoing/SequenceFile.h"
#include "platform/File.h"
#include "platform/FolderTrust.h"
#include "settings/ProfileSettings.h"

namespace tolva::QueueWriter {

namespace {

std::string QueueDirectory() {
    return ProfileSettings::ReadSetting("MailQueue");
}

std::string EntryFileName(const std::string& queueDirectory, int32_t n, const char* extension) {
    return QueueFileName(queueDirectory, std::to_string(n) + extension);
}

// Local recipients that name an alias are replaced by the alias's addresses, one level deep.
ToList ExpandAliases(const ToList& toList, AliasFileReader& aliases) {
    const std::string defaultHost = ProfileSettings::ReadSetting("HostName");
    ToList expanded;
    for (const ToEntry& entry : toList) {
        if (!EqualsIgnoringAsciiCase(entry.host, defaultHost) || !aliases.LookupAlias(entry.user)) {
            expanded.Add(entry);
            continue;
        }
        while (std::optional<std::string> address = aliases.NextAddress()) {
            expanded.Add(ToEntry(*address, entry.field));
        }
    }
    return expanded;
}

// The control file: destination host, sender, then the group's recipients. Host names know no
// letter case: one entry per host, however it was typed.
std::string ControlText(const std::string& sender, const ToList& expanded, size_t leader) {
    const std::string& host = expanded.At(leader).host;
    std::string text = host + "\r\n" + sender + "\r\n";
    for (size_t j = leader; j < expanded.Count(); ++j) {
        const ToEntry& entry = expanded.At(j);
        if (j == leader || (!entry.queued && EqualsIgnoringAsciiCase(entry.host, host))) {
            text += entry.user + "@" + entry.host + "\r\n";
        }
    }
    return text;
}

void MarkQueued(ToList& expanded, size_t leader) {
    const std::string host = expanded.At(leader).host;
    for (size_t j = leader; j < expanded.Count(); ++j) {
        if (EqualsIgnoringAsciiCase(expanded.At(j).host, host)) {
            expanded.At(j).queued = true;
        }
    }
}

// Creates path, which must not exist yet, and writes it whole to disk. A file that is there
// already is never overwritten: it may be an entry the transport has not taken yet.
enum class WriteStep { Created, Failed, NotCreated };
WriteStep WriteNewFile(const std::string& path, std::string_view contents) {
    File file = File::CreateExclusive(path, 0600);
    if (!file.IsOpen()) {
        return WriteStep::NotCreated;
    }
    bool written = file.WriteAll(contents.data(), contents.size()) && file.Sync() && file.Close();
    return written ? WriteStep::Created : WriteStep::Failed;
}

WriteStep WriteNewFile(const std::string& path, OutgoingMessage& message) {
    File file = File::CreateExclusive(path, 0600);
    if (!file.IsOpen()) {
        return WriteStep::NotCreated;
    }
    bool written = message.WriteTo(file) && file.Sync() && file.Close();
    return written ? WriteStep::Created : WriteStep::Failed;
}

using Status = QueueResult::Status;

// Writes one entry under its lock. Whatever fails, the entry's own files and then the lock go
// again, so the transport never sees a part of an entry.
class EntryWriter {
  public:
    explicit EntryWriter(std::string queueDirectory) : m_queue(std::move(queueDirectory)) {}

    Status Write(int32_t n, OutgoingMessage& text, const std::string& control) {
        if (n == -1) {
            return Status::NoSequenceNumber;
        }
        if (!Lock(m_queue, n)) {
            return Status::LockFailed;
        }
        const std::string textName = EntryFileName(m_queue, n, ".txt");
        const std::string controlName = EntryFileName(m_queue, n, ".wrk");
        switch (WriteNewFile(textName, text)) {
            case WriteStep::NotCreated:
                return Abandon(n, {}, Status::CannotCreateText);
            case WriteStep::Failed:
                return Abandon(n, {textName},
                               text.FailedAttachment().empty() ? Status::CannotWriteText
                                                               : Status::CannotReadAttachment);
            case WriteStep::Created:
                break;
        }
        switch (WriteNewFile(controlName, control)) {
            case WriteStep::NotCreated:
                return Abandon(n, {textName}, Status::CannotCreateControl);
            case WriteStep::Failed:
                return Abandon(n, {controlName, textName}, Status::CannotWriteControl);
            case WriteStep::Created:
                break;
        }
        // Both names must be on disk before the lock goes and the entry counts as queued.
        if (!SyncDirectoryOf(controlName)) {
            return Abandon(n, {controlName, textName}, Status::CannotWriteControl);
        }
        Unlock(m_queue, n);
        return Status::Queued;
    }

    int Error() const { return m_error; }

  private:
    Status Abandon(int32_t n, const std::vector<std::string>& created, Status status) {
        m_error = LastError();
        for (const std::string& path : created) {
            RemoveFile(path);
        }
        Unlock(m_queue, n);
        return status;
    }

    std::string m_queue;
    int m_error = 0;
};

bool IsDirectory(const std::string& path) {
    struct stat info = {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// What must hold before a number is drawn or the text touched.
Status CheckBeforeQueueing(const std::string& queue, const ToList& toList, QueueResult& result) {
    if (queue.empty()) {
        return Status::NoQueueSetting;
    }
    if (!IsDirectory(WithForwardSlashes(queue))) {
        return Status::NoQueueDirectory;
    }
    // Whoever can put an entry into the queue sends mail as the user.
    const FolderTrust trust = CheckOwnFolder(WithForwardSlashes(queue));
    if (!trust.trusted) {
        result.untrustedFolder = trust.folder;
        result.reason = trust.reason;
        return Status::UntrustedQueueDirectory;
    }
    // A line end would start a header line of its own in the text, or a recipient line of
    // its own in the control file.
    bool lineBreak = HoldsLineBreak(toList.subject) || HoldsLineBreak(toList.replyTo) ||
                     HoldsLineBreak(toList.inReplyTo) || HoldsLineBreak(toList.references);
    for (const ToEntry& entry : toList) {
        lineBreak = lineBreak || HoldsLineBreak(entry.user) || HoldsLineBreak(entry.host);
    }
    return lineBreak ? Status::LineBreakInHeader : Status::Queued;
}

// The recipients as they go: aliases expanded, every address checked, hosts in ASCII, each
// address once (the host compared without letter case).
Status Recipients(const ToList& toList, ToList& expanded, QueueResult& result) {
    AliasFileReader aliases;
    ToList all = ExpandAliases(toList, aliases);
    // An alias file we would not read must not send mail for an alias to a local user.
    if (aliases.Refused()) {
        result.aliasFile = aliases.FileName();
        return Status::AliasFileRefused;
    }
    std::set<std::string> seen;
    for (ToEntry& entry : all) {
        const AddressCheck check = CheckAddress(entry.user, entry.host);
        if (!check.ok) {
            result.refusedAddress = entry.Address();
            result.reason =
                entry.host.empty() ? "it has no host, and HostName is not set" : check.reason;
            return Status::BadAddress;
        }
        entry.host = check.host;
        std::string key = entry.user + "@";
        for (char c : entry.host) {
            key += AsciiUpper(c);
        }
        if (seen.insert(key).second) {
            expanded.Add(std::move(entry));
        }
    }
    // Aliases without addresses leave no one to send to: nothing would be queued, and
    // "queued" would let the text go with the window.
    return expanded.IsEmpty() ? Status::NoRecipients : Status::Queued;
}

// A message to many hosts: every entry is written under its lock, the texts first, then one
// sync of the file system for all of them, then the control files and a second sync; only
// then do the locks go. Two syncs in all instead of several per entry. Whatever fails, every
// entry of the batch goes again: none was complete, so the transport saw none of them.
class BatchWriter {
  public:
    explicit BatchWriter(std::string queueDirectory) : m_queue(std::move(queueDirectory)) {}
    ~BatchWriter() {
        for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) {
            RemoveFile(*it);
        }
        for (int32_t n : m_locked) {
            Unlock(m_queue, n);
        }
    }

    Status Write(const std::vector<int32_t>& numbers, OutgoingMessage& text,
                 const std::vector<std::string>& controls) {
        for (int32_t n : numbers) {
            if (!Lock(m_queue, n)) {
                return Failed(Status::LockFailed);
            }
            m_locked.push_back(n);
        }
        for (int32_t n : numbers) {
            const std::string name = EntryFileName(m_queue, n, ".txt");
            File file = File::CreateExclusive(name, 0600);
            if (!file.IsOpen()) {
                return Failed(Status::CannotCreateText);
            }
            m_made.push_back(name);
            if (!text.WriteTo(file) || !file.Close()) {
                return Failed(text.FailedAttachment().empty() ? Status::CannotWriteText
                                                              : Status::CannotReadAttachment);
            }
        }
        if (!SyncFileSystem()) {
            return Failed(Status::CannotWriteText);
        }
        for (size_t k = 0; k < numbers.size(); ++k) {
            const std::string name = EntryFileName(m_queue, numbers[k], ".wrk");
            File file = File::CreateExclusive(name, 0600);
            if (!file.IsOpen()) {
                return Failed(Status::CannotCreateControl);
            }
            m_made.push_back(name);
            if (!file.WriteAll(controls[k]) || !file.Close()) {
                return Failed(Status::CannotWriteControl);
            }
        }
        if (!SyncFileSystem()) {
            return Failed(Status::CannotWriteControl);
        }
        m_made.clear();
        return Status::Queued;
    }

    int Error() const { return m_error; }

  private:
    Status Failed(Status status) {
        m_error = LastError();
        return status;
    }

    // Every file and name of the queue's file system on disk, with the errors of their
    // writing (syncfs reports them).
    bool SyncFileSystem() {
        File folder(
            ::open(WithForwardSlashes(m_queue).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder.IsOpen() || ::syncfs(folder.Fd()) != 0) {
            SetLastError(errno);
            return false;
        }
        return true;
    }

    std::string m_queue;
    std::vector<int32_t> m_locked;
    std::vector<std::string> m_made;
    int m_error = 0;
};

void QueueEntries(ComposeCore& window, ToList& expanded, OutgoingMessage& text,
                  QueueResult& result) {
    // The control file keeps the sender it always had; the runner takes the envelope sender
    // from the message's From line.
    const std::string sender =
        ProfileSettings::ReadSetting("UserName") + "@" + ProfileSettings::ReadSetting("HostName");
    std::vector<std::string> controls;
    for (size_t i = 0; i < expanded.Count(); ++i) {
        if (!expanded.At(i).queued) {
            controls.push_back(ControlText(sender, expanded, i));
            MarkQueued(expanded, i);
        }
    }
    const std::string queue = QueueDirectory();
    if (controls.size() == 1) {
        EntryWriter writer(queue);
        result.status = writer.Write(window.sequenceNumber, text, controls.front());
        result.error = writer.Error();
        if (result.status == Status::Queued) {
            result.entries.push_back(window.sequenceNumber);
        }
        result.attachment = result.status == Status::Queued ? "" : text.FailedAttachment();
        return;
    }
    std::vector<int32_t> numbers{window.sequenceNumber};
    if (window.sequenceNumber != -1) {
        const std::vector<int32_t> more = SequenceFile::NextNumbers(
            QueueFileName(queue, "sequence.seq"), window.GetPrompter(), controls.size() - 1);
        numbers.insert(numbers.end(), more.begin(), more.end());
        window.sequenceNumber = more.empty() ? -1 : more.back();
    }
    if (numbers.size() != controls.size()) {
        result.status = Status::NoSequenceNumber;
        return;
    }
    BatchWriter writer(queue);
    result.status = writer.Write(numbers, text, controls);
    result.error = writer.Error();
    if (result.status != Status::Queued) {
        result.attachment = text.FailedAttachment();
        return;
    }
    result.entries = numbers;
}

// The copy names the Bcc recipients, which the message itself never does.
void KeepSentCopy(OutgoingMessage& message, const ToList& toList, std::time_t now,
                  QueueResult& result) {
    result.sentMailFile = SentMailCopy::Path();
    std::string text;
    if (!result.sentMailFile.empty()) {
        if (!message.Materialize(text)) {
            result.sentCopy.status = MailAppender::Status::WriteFailed;
            return;
        }
        std::string bcc;
        for (const ToEntry& entry : toList) {
            if (entry.field == RecipientField::Bcc) {
                bcc += (bcc.empty() ? "Bcc: " : ",\r\n ") +
                       HeaderComposer::MailboxText(entry.name, entry.Address());
            }
        }
        if (const size_t end = text.find("\r\n\r\n"); !bcc.empty() && end != std::string::npos) {
            text.insert(end + 2, bcc + "\r\n");
        }
        result.sentCopy = SentMailCopy::Append(
            result.sentMailFile, SentMailCopy::AsMailFileMessage(text, OwnAddress(), now));
    }
}

}  // namespace

std::string QueueFileName(const std::string& queueDirectory, const std::string& name) {
    return WithForwardSlashes(queueDirectory + "/" + name);
}

bool Lock(const std::string& queueDirectory, int32_t n) {
    File lock = File::CreateExclusive(EntryFileName(queueDirectory, n, ".lck"));
    return lock.IsOpen();
}

bool Lock(int32_t n) {
    return Lock(QueueDirectory(), n);
}

void Unlock(const std::string& queueDirectory, int32_t n) {
    RemoveFile(EntryFileName(queueDirectory, n, ".lck"));
}

void Unlock(int32_t n) {
    Unlock(QueueDirectory(), n);
}

QueueResult QueueMessage(ComposeCore& window, std::time_t now) {
    QueueResult result;
    result.queueDirectory = QueueDirectory();
    result.status = CheckBeforeQueueing(result.queueDirectory, window.toList, result);
    if (result.status != Status::Queued) {
        return result;
    }
    // Every entry would go to the transport from a sender it refuses, and end in failed/.
    if (const AddressCheck own = CheckUserName(); !own.ok) {
        result.status = Status::BadUserName;
        result.refusedAddress = ProfileSettings::ReadSetting("UserName");
        result.reason = own.reason;
        return result;
    }
    ToList expanded;
    result.status = Recipients(window.toList, expanded, result);
    if (result.status != Status::Queued) {
        return result;
    }
    expanded.subject = window.toList.subject;
    expanded.replyTo = window.toList.replyTo;
    expanded.inReplyTo = window.toList.inReplyTo;
    expanded.references = window.toList.references;

    TextBuffer& text = window.Text();
    const size_t selectionStart = text.SelectionStart();
    const size_t selectionEnd = text.SelectionEnd();

    window.sequenceNumber = SequenceFile::Next(QueueFileName(result.queueDirectory, "sequence.seq"),
                                               window.GetPrompter());
    const std::string body = text.Text();
    const std::string boundary = window.attachments.empty() ? std::string() : MakeBoundary();
    const std::string block = HeaderComposer::HeaderBlock(
        HeaderComposer::MessageId(window.sequenceNumber, now, HeaderComposer::RandomBits(),
                                  OwnDomain()),
        expanded, now, body, boundary);
    const size_t headerLength = HeaderComposer::InsertHeader(window, block);
    OutgoingMessage message(block, body, window.attachments, boundary);
    QueueEntries(window, expanded, message, result);
    if (result.status == Status::Queued) {
        KeepSentCopy(message, window.toList, now, result);
    }
    // The text goes back to what the user typed: a retry adds no second block, and the window
    // never shows the encoded header block behind the box that says how it went.
    text.SetSelection(0, headerLength);
    text.Insert({});
    text.SetSelection(selectionStart, selectionEnd);
    return result;
}

}  // namespace tolva::QueueWriter

namespace tolva {

void ReportQueueResult(Prompter& prompter, OwnerWindow owner, const QueueResult& result) {
    auto stop = [&](const std::string& text) {
        prompter.MessageBox(owner, text, "Error", BoxIcon::Stop, BoxButtons::Ok);
    };
    const std::string error = std::to_string(result.error);
    switch (result.status) {
        case QueueResult::Status::Queued:
            break;
        case QueueResult::Status::NoQueueSetting:
            stop("No mail queue directory is set (MailQueue): choose one in Directories + Files");
            break;
        case QueueResult::Status::NoQueueDirectory:
            stop("The mail queue directory " + result.queueDirectory +
                 " (MailQueue) does not exist: create it or choose another in Directories + "
                 "Files");
            break;
        case QueueResult::Status::UntrustedQueueDirectory:
            stop("The mail queue directory " + result.queueDirectory +
                 " (MailQueue) is not safe: " + result.untrustedFolder + ": " + result.reason +
                 ". Other users could send mail in your name from it: choose a folder of your "
                 "own in Directories + Files");
            break;
        case QueueResult::Status::LineBreakInHeader:
            stop("A recipient, the subject or the reply address holds a line break");
            break;
        case QueueResult::Status::AliasFileRefused:
            ReportNotARegularFile(prompter, owner, result.aliasFile);
            break;
        case QueueResult::Status::NoRecipients:
            break;  // the caller's "Queuing of mail failed" says it all
        case QueueResult::Status::NoSequenceNumber:
            stop("Cannot get message sequence number");
            break;
        case QueueResult::Status::LockFailed:
            stop("Failed to lock mail file");
            break;
        case QueueResult::Status::CannotCreateText:
            stop("Cannot create mail file (" + error + ")");
            break;
        case QueueResult::Status::CannotWriteText:
            stop("Cannot write mail file");
            break;
        case QueueResult::Status::CannotCreateControl:
            stop("Cannot create work file (" + error + ")");
            break;
        case QueueResult::Status::CannotWriteControl:
            stop("Cannot write work file");
            break;
        case QueueResult::Status::BadAddress:
            stop("Cannot send to " + result.refusedAddress + ": " + result.reason);
            break;
        case QueueResult::Status::CannotReadAttachment:
            stop("Cannot read the attached file " + result.attachment);
            break;
        case QueueResult::Status::BadUserName:
            stop("Cannot send from the user name \"" + result.refusedAddress +
                 "\" (UserName): " + result.reason + ". Change it in Options / User...");
            break;
    }
    if (result.status == QueueResult::Status::Queued &&
        result.sentCopy.status != MailAppender::Status::Ok) {
        std::string text = "The message was queued, but no copy of it could be added to " +
                           result.sentMailFile + " (SentMailFile)";
        if (result.sentCopy.refusal.ByPolicy()) {
            text += ": " + result.sentCopy.refusal.Reason();
        }
        if (!result.sentCopy.restored) {
            text += "; the end of that file could not be restored and may hold part of it";
        }
        prompter.MessageBox(owner, text, "Error", BoxIcon::Exclamation, BoxButtons::Ok);
    }
}

}  // namespace tolva
