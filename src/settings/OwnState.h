// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace tolva {

// What only this program keeps between runs (the preferences, the last mail file opened):
// section [TolvaMail] of our own state file beside the window places
// (WindowState::StatePath()), never TOLVASYS.INI, which the transport shares.
namespace OwnState {

// The value of key; empty when the file or key is missing.
std::string Read(const std::string& key);
// Sets key; false when the file cannot be written or value holds a line break.
bool Write(const std::string& key, const std::string& value);

// Keys.
inline constexpr char kNotifyOnNewMail[] = "NotifyOnNewMail";  // "1": a desktop notification
inline constexpr char kStartFile[] = "StartFile";  // the mail file to open at start, if set
inline constexpr char kLastFile[] = "LastFile";    // the mail file opened last
// Seconds a message stays in the preview before it counts as read; negative: never.
inline constexpr char kPreviewReadDelay[] = "PreviewReadDelay";

// The mail file to open at start when none is named on the command line: StartFile when set,
// else $MAIL when it names a readable file, else the last file opened when it is still
// readable; empty: none.
std::string StartingMailFile();

}  // namespace OwnState

}  // namespace tolva
