// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace tolva::QueueSettings {

// The transport's sendmail interface as words: the key SendmailCommand of section Mail, split
// at blanks (no shell, no quoting), /usr/sbin/sendmail when the key is empty.
std::vector<std::string> SendmailCommand();

// Whether the program word of command can be run: an executable file at a path with a "/",
// else one found on PATH.
bool CommandExists(const std::vector<std::string>& command);

// Whether command is a transport set up to take mail: msmtp with a configuration it can read,
// or any other sendmail interface that answers "-bV" (verify its configuration) with 0 within
// a few seconds. A command that merely exists may be a transport nobody configured, which
// would bounce the mail locally.
bool TransportAnswers(const std::vector<std::string>& command);

// DeliverAfterSend: 1 runs the queue once right after a successful Send!, 0 does not. Without
// the key, 1 when the sendmail command answers (TransportAnswers).
bool DeliverAfterSend();

// One line for the user: where a sent message goes with the settings as they are.
std::string WhereMailGoes();

// SendmailTimeout: seconds a transport may take for one entry before it is stopped (300).
std::chrono::seconds SendmailTimeout();

// QueueGiveUpDays: days after which an entry the transport keeps refusing is moved to
// MailQueue/failed/ (5).
std::chrono::seconds GiveUpAge();

}  // namespace tolva::QueueSettings
