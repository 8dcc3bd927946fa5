// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/qt/TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace tolva {

// Decodes the whole input as UTF-8 first and, on any invalid sequence, starts over as Latin-1,
// which maps each byte to one character and cannot fail. ConvertInitialBom keeps a leading byte
// order mark as a character, so encoding the text again gives the same bytes. With Stateless, a
// sequence cut off at the end counts as an error instead of being held back.
DecodedText DecodeBytes(std::string_view bytes) {
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                    QStringConverter::Flag::Stateless);
    DecodedText decoded{utf8.decode(view), ByteCodec::Utf8};
    if (utf8.hasError()) {
        decoded = {QString::fromLatin1(view), ByteCodec::Latin1};
    }
    // The NUL replacement comes after the codec is chosen, so both codecs show it the same way:
    // the bytes "a", 0, "b" become "a␀b".
    decoded.text.replace(QChar(u'\0'), QChar(kNulSymbol));
    return decoded;
}

// Gives the answer DecodeBytes would give without building the whole text. For example, 3 MiB of
// input is checked as three 1 MiB slices, and each slice's text is dropped once its error flag is
// read.
ByteCodec CodecOf(std::string_view bytes) {
    // A slice at a time, each ending before the start of a character, so only one slice of
    // text is ever made.
    constexpr size_t kSlice = 1 << 20;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = std::min(bytes.size(), at + kSlice);
        // Moves the slice end back off continuation bytes (10xxxxxx), so a multi-byte character is
        // never split between slices, which the stateless decoder would report as an error. If the
        // byte at at + kSlice is the second byte of a two-byte character, end moves back by one
        // and that character starts the next slice.
        while (end < bytes.size() && end > at &&
               (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) {
            --end;
        }
        // A slice made only of continuation bytes cannot be valid UTF-8. Keeping its full length
        // still moves the loop forward, and the decoder then reports the error.
        if (end == at) {
            end = std::min(bytes.size(), at + kSlice);  // nothing but continuation bytes
        }
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString text =
            utf8.decode(QByteArrayView(bytes.data() + at, static_cast<qsizetype>(end - at)));
        if (utf8.hasError()) {
            return ByteCodec::Latin1;
        }
        at = end;
    }
    return ByteCodec::Utf8;
}

// Utf8 goes through DecodeBytes, which can still fall back to Latin-1, so the returned codec may
// differ from the one asked for. Latin-1 never fails.
DecodedText DecodeBytesAs(std::string_view bytes, ByteCodec codec) {
    if (codec == ByteCodec::Utf8) {
        return DecodeBytes(bytes);
    }
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    DecodedText decoded{QString::fromLatin1(view), ByteCodec::Latin1};
    decoded.text.replace(QChar(u'\0'), QChar(kNulSymbol));
    return decoded;
}

// Only a Latin-1 preference can be overruled, by the first character above U+00FF. The NUL symbol
// is above U+00FF, but when it stands for a NUL byte EncodeText turns it back into a zero byte, so
// it forces UTF-8 only with IsItself.
ByteCodec CodecFor(const QString& text, ByteCodec preferred, NulSign nul) {
    if (preferred == ByteCodec::Latin1) {
        for (QChar c : text) {
            if (c.unicode() > 0xFF && (c.unicode() != kNulSymbol || nul == NulSign::IsItself)) {
                return ByteCodec::Utf8;
            }
        }
    }
    return preferred;
}

// With IsNulByte the NUL symbol is turned back into a zero byte first, undoing DecodeBytes. The
// codec should come from CodecFor, because toLatin1 cannot hold characters above U+00FF.
std::string EncodeText(const QString& text, ByteCodec codec, NulSign nul) {
    QString plain = text;
    if (nul == NulSign::IsNulByte) {
        plain.replace(QChar(kNulSymbol), QChar(u'\0'));
    }
    const QByteArray bytes = codec == ByteCodec::Latin1 ? plain.toLatin1() : plain.toUtf8();
    // Building the string with an explicit length keeps embedded zero bytes.
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString BytesToQString(std::string_view bytes) {
    return DecodeBytes(bytes).text;
}

}  // namespace tolva
