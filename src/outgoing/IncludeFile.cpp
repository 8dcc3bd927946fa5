// SPDX-License-Identifier: GPL-3.0-or-later
#include "outgoing/IncludeFile.h"

#include <string_view>
#include <vector>

#include "platform/File.h"

namespace tolva {

namespace {

// How many bytes at the end of piece belong with what follows: a CR whose LF may come next,
// or the start of a UTF-8 character whose other bytes are not read yet.
size_t HeldBack(std::string_view piece) {
    if (piece.empty()) {
        return 0;
    }
    if (piece.back() == '\r') {
        return 1;
    }
    for (size_t back = 1; back <= 3 && back <= piece.size(); ++back) {
        const auto byte = static_cast<unsigned char>(piece[piece.size() - back]);
        if ((byte & 0xC0) == 0x80) {
            continue;  // a continuation byte: look further back for the lead
        }
        const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

}  // namespace

bool InsertFileAtCaret(const std::string& path, TextBuffer& text) {
    File file = File::OpenReadNonBlocking(path);
    if (!file.IsOpen() || !file.IsRegularFile()) {
        return false;
    }
    file.AdviseSequential();
    // Gathered first, so the editor takes a large file in one step.
    std::vector<std::string> pieces;
    std::string piece;
    char buffer[kIncludePiece];
    for (;;) {
        const int64_t count = file.Read(buffer, kIncludePiece - piece.size());
        if (count <= 0) {
            break;
        }
        piece.append(buffer, static_cast<size_t>(count));
        const size_t held = HeldBack(piece);
        if (held < piece.size()) {
            pieces.push_back(piece.substr(0, piece.size() - held));
            piece.erase(0, piece.size() - held);
        }
    }
    if (!piece.empty()) {
        pieces.push_back(std::move(piece));
    }
    text.InsertPieces(pieces);
    return true;
}

}  // namespace tolva
