// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace tolva {

// Points HOME and the XDG folders (config, data, state, cache, runtime) at fresh folders of
// this process and forgets TOLVAMAIL_HOME and MAIL, so nothing a test runs reads or writes
// the user's own profile, state, journals or mailbox. The folders go when the process ends.
// Every test program does this before main (TestEnvironmentInit.cpp); calling it again does
// nothing.
void IsolateFromUserFiles();
// The folder that holds them, empty before IsolateFromUserFiles.
const std::string& TestEnvironmentRoot();

}  // namespace tolva
