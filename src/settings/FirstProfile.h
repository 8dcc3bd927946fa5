// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "platform/Prompter.h"

namespace tolva {

// The six settings a new user starts with.
struct ProfileValues {
    std::string userName;
    std::string hostName;
    std::string domainName;
    std::string mailDir;
    std::string mailQueue;
    std::string aliasFile;
};

// Working values for this user on this machine: the login name, the short host name, "." and
// the DNS domain when there is one, ~/Mail, $XDG_DATA_HOME/tolvamail/queue and ~/Mail/aliases.
ProfileValues MachineProfileValues();

// The whole text of a new TOLVASYS.INI holding values (CR LF line ends).
std::string ProfileText(const ProfileValues& values);

// The one line a new alias file holds: a comment that shows how entries are written.
extern const char kAliasFileComment[];

struct FirstProfileResult {
    bool created = false;  // false: there was a profile already, or it could not be written
    std::string path;      // of TOLVASYS.INI
    // What could not be made, one line each (the profile itself included when it failed).
    std::vector<std::string> problems;
};

// Whether this is a first start: there is no TOLVASYS.INI at all.
bool IsFirstStart();

// On the first start, when TOLVASYS.INI does not exist: makes the mail folder, the queue
// folder (0700), an alias file holding only kAliasFileComment (unless there is one), and the
// profile holding values. An existing profile is never touched, not even when another program
// writes one meanwhile.
FirstProfileResult MakeFirstProfile(const ProfileValues& values);

// Tells the user once what the new profile holds, where sent mail goes (delivery, one line)
// and what could not be made; says nothing when no profile was made and nothing failed.
void ReportFirstProfile(Prompter& prompter, OwnerWindow owner, const FirstProfileResult& result,
                        const ProfileValues& values, const std::string& delivery = {});

}  // namespace tolva
