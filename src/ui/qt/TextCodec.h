// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace tolva {

// How stored bytes became the text on the screen, so they can be written back the same way.
enum class ByteCodec { Utf8, Latin1 };

struct DecodedText {
    QString text;
    ByteCodec codec = ByteCodec::Utf8;
};

// The sign shown for a NUL byte, so it neither ends the text nor vanishes.
constexpr char16_t kNulSymbol = u'\u2400';

// Bytes as shown: UTF-8 where they are valid UTF-8, else Latin-1; a NUL byte becomes the NUL
// symbol. Line ends are left as they are.
DecodedText DecodeBytes(std::string_view bytes);

// The codec DecodeBytes chooses for bytes, found without making their text.
ByteCodec CodecOf(std::string_view bytes);

// Bytes as shown in a codec chosen beforehand (a part of a text whose codec was found on the
// whole); Latin-1 after all where they are not UTF-8.
DecodedText DecodeBytesAs(std::string_view bytes, ByteCodec codec);

// What the NUL symbol in a text stands for: the NUL byte a view window showed with it, or,
// where the user writes, the character itself.
enum class NulSign { IsNulByte, IsItself };

// The codec that writes text back: Latin-1 stays Latin-1 while every character fits in it.
ByteCodec CodecFor(const QString& text, ByteCodec preferred, NulSign nul = NulSign::IsNulByte);

// Text as bytes in codec (which must fit, see CodecFor).
std::string EncodeText(const QString& text, ByteCodec codec, NulSign nul = NulSign::IsNulByte);

// Shorthand for one-line texts such as header values: decoded, NUL symbol included.
QString BytesToQString(std::string_view bytes);

}  // namespace tolva
