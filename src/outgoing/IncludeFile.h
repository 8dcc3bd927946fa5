// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

#include "platform/TextBuffer.h"

namespace tolva {

// How much of an included file goes into the text at a time.
constexpr size_t kIncludePiece = 500;

// Inserts the bytes of the file at path at the caret of text, replacing the selection, in
// pieces of at most kIncludePiece bytes. A piece never ends inside a CR LF pair or a UTF-8
// character: those bytes go with the next piece, so every line end and character comes
// through whole. False, with nothing inserted, when the file cannot be opened or is not a
// regular file; a read error ends the insertion where it happened.
bool InsertFileAtCaret(const std::string& path, TextBuffer& text);

}  // namespace tolva
