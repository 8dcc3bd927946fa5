// SPDX-License-Identifier: GPL-3.0-or-later
#include "outgoing/Signature.h"

#include "platform/File.h"
#include "settings/ProfileSettings.h"

namespace tolva {

namespace {

constexpr int64_t kLargest = 16 * 1024;

}  // namespace

std::string SignatureBlock() {
    const std::string path = ProfileSettings::ReadSetting("SignatureFile");
    if (path.empty()) {
        return {};
    }
    File file = File::OpenRegularRead(path, File::Links::Follow);
    // A missing or unreadable file, or one over 16 KiB, gives no signature.
    if (!file.IsOpen() || file.Size() > kLargest) {
        return {};
    }
    std::string text(static_cast<size_t>(file.Size()), '\0');
    // One read at offset 0: a short read shortens the text, a failed one empties it.
    const int64_t n = file.ReadSomeAt(0, text.data(), text.size());
    text.resize(static_cast<size_t>(std::max<int64_t>(n, 0)));
    std::string block = "\r\n-- \r\n";
    for (char c : text) {
        // A bare LF gets a CR before it; an LF already after a CR is kept as is.
        if (c == '\n' && !block.ends_with('\r')) {
            block += '\r';
        }
        block += c;
    }
    // Trailing blank lines go: "x\r\n\r\n\r\n" ends as "x\r\n".
    while (block.ends_with("\r\n\r\n")) {
        block.resize(block.size() - 2);
    }
    if (!block.ends_with("\r\n")) {
        block += "\r\n";
    }
    // A file with no bytes gives no block, not a bare separator.
    return text.empty() ? std::string() : block;
}

}  // namespace tolva
