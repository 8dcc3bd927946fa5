// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "outgoing/SentMailCopy.h"
#include "platform/Prompter.h"

namespace tolva {

class ComposeCore;

// How queueing a message ended.
struct QueueResult {
    enum class Status {
        Queued,                   // every entry is in the queue
        NoQueueSetting,           // MailQueue is empty
        NoQueueDirectory,         // MailQueue names no directory
        UntrustedQueueDirectory,  // others can write it or a folder above (untrustedFolder, reason)
        LineBreakInHeader,        // a recipient, the subject or the reply address holds a line end
        AliasFileRefused,         // the alias file is a link, FIFO or device (aliasFile)
        NoRecipients,             // no one to send to, aliases expanded
        NoSequenceNumber,         // the sequence file gave none
        LockFailed,               // the entry's lock file could not be made
        CannotCreateText,         // n.txt could not be made (error)
        CannotWriteText,          // n.txt could not be written whole
        CannotCreateControl,      // n.wrk could not be made (error)
        CannotWriteControl,       // n.wrk could not be written whole
        BadAddress,               // a recipient no server would take (refusedAddress, reason)
        CannotReadAttachment,     // an attached file could not be read (attachment)
        BadUserName,              // UserName is no name before an "@" (refusedAddress, reason)
    };
    Status status = Status::Queued;
    int error = 0;
    std::string queueDirectory;   // the MailQueue setting as read
    std::string aliasFile;        // AliasFileRefused: the file left alone
    std::string refusedAddress;   // BadAddress: the recipient, and why; BadUserName: the name
    std::string untrustedFolder;  // UntrustedQueueDirectory: the folder that fails, and why
    std::string reason;
    std::string attachment;        // CannotReadAttachment: its path
    std::vector<int32_t> entries;  // the numbers of the entries written
    // When the message was queued and SentMailFile is set: how its copy went.
    std::string sentMailFile;
    SentMailCopy::Result sentCopy;
};

// Hands outgoing mail to the transport: one queue entry per destination host in the profile's
// MailQueue directory. Entry n is n.txt (the message) and n.wrk (host, sender, recipients),
// written while n.lck exists; the transport takes only entries without a lock file.
namespace QueueWriter {

// The name of a file in the queue directory, with every separator a "/".
std::string QueueFileName(const std::string& queueDirectory, const std::string& name);

// Creates n.lck; false when it exists already or cannot be made.
bool Lock(int32_t n);
bool Lock(const std::string& queueDirectory, int32_t n);
// Removes n.lck.
void Unlock(int32_t n);
void Unlock(const std::string& queueDirectory, int32_t n);

// Expands local aliases, checks every recipient (a host beyond ASCII becomes its IDNA form)
// and drops repeated ones, all before a number is drawn; then puts the header block at the
// start of the window's text, groups the recipients by host and writes one entry per host
// (the text with its attachments), then adds a copy to SentMailFile when
// that is set. Shows no box but the busy sequence file's question: see ReportQueueResult. On
// failure the header block is taken out of the text again, and the failing entry has left
// nothing the transport could take; a message to several hosts is queued whole or not at
// all, so a second Send! sends no host twice.
[[nodiscard]] QueueResult QueueMessage(ComposeCore& window, std::time_t now = std::time(nullptr));

}  // namespace QueueWriter

// Tells the user what went wrong: the queue's own boxes ("Failed to lock mail file", ...), and
// after a queued message a copy of it that could not be kept. Nothing for a plain success.
void ReportQueueResult(Prompter& prompter, OwnerWindow owner, const QueueResult& result);

}  // namespace tolva
