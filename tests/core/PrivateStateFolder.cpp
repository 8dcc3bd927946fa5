// SPDX-License-Identifier: GPL-3.0-or-later
// Each test process keeps the journals of its saves in a private folder of its own.
#include <cstdlib>

#include "TempDir.h"

namespace {

struct PrivateStateFolder {
    tolva::TempDir dir;
    PrivateStateFolder() { ::setenv("XDG_STATE_HOME", dir.Path().c_str(), 1); }
} g_privateStateFolder;

}  // namespace
