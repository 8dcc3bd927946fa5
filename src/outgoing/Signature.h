// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace tolva {

// The signature a new message starts with: an empty line, the "-- " line and the text of the
// profile's SignatureFile, CR LF ended; empty when no file is set or it cannot be read. A
// file larger than 16 KiB is no signature and is left out.
std::string SignatureBlock();

}  // namespace tolva
