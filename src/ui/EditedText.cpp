// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/EditedText.h"

#include "ui/qt/TextCodec.h"

namespace tolva {

// Equal decoded text means the field was not edited; returning shownFrom then keeps its bytes,
// since re-encoding could change bytes that were not UTF-8.
std::string EditedBytes(const QString& text, const std::string& shownFrom) {
    if (text == BytesToQString(shownFrom)) {
        return shownFrom;
    }
    return EncodeText(text, ByteCodec::Utf8, NulSign::IsItself);
}

}  // namespace tolva
