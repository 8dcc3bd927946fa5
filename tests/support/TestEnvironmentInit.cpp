// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into every test program as an object: it isolates the process from the user's files
// before any static initializer or main can read HOME or the XDG variables.
#include "TestEnvironment.h"

namespace {

[[gnu::constructor(101)]] void IsolateBeforeAnything() {
    tolva::IsolateFromUserFiles();
}

}  // namespace
