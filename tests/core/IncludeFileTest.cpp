// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "TempDir.h"
#include "outgoing/IncludeFile.h"

using namespace tolva;

namespace {

// A text that remembers every piece inserted into it.
class RecordingText : public StringTextBuffer {
  public:
    using StringTextBuffer::StringTextBuffer;
    // Records each piece's byte size in call order before passing it on, so the test sees how
    // InsertFileAtCaret split the file while the buffer still receives all of it.
    void Insert(const std::string& text) override {
        pieces.push_back(text.size());
        StringTextBuffer::Insert(text);
    }
    std::vector<size_t> pieces;
};

std::string Xs(size_t n) {
    return std::string(n, 'x');
}

}  // namespace

TEST(IncludeFile, InsertsTheWholeFileInPiecesThatKeepLineEndsAndCharactersWhole) {
    struct Case {
        const char* name;
        std::string contents;
        std::vector<size_t> pieces;
    };
    // Pieces hold at most 500 bytes, and a cut is moved back rather than split CR LF or a UTF-8
    // character. With 499 x then CR LF, a cut at 500 would fall between CR and LF, so the pieces
    // are 499, 500 and the remaining 201. A lone lead byte or a trailing CR is held back the same
    // way. An empty file makes no Insert call.
    const Case cases[] = {
        {"1200 bytes", Xs(1200), {500, 500, 200}},
        {"exactly one piece", Xs(500), {500}},
        {"empty file", "", {}},
        {"CR LF across a piece boundary", Xs(499) + "\r\n" + Xs(699), {499, 500, 201}},
        {"UTF-8 character across a boundary", Xs(498) + "\xe2\x82\xac" + Xs(699), {498, 500, 202}},
        {"four-byte character across a boundary", Xs(497) + "\xf0\x9f\x93\xa7" + Xs(3), {497, 7}},
        {"Latin-1 byte at a boundary still arrives", Xs(499) + "\xe9" + "abc", {499, 4}},
        {"NUL bytes stay", std::string("a\0b\r\n", 5), {5}},
        {"lone CR at the end", Xs(3) + "\r", {3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RecordingText text;
        ASSERT_TRUE(InsertFileAtCaret(dir.Write("f.txt", c.contents), text));
        EXPECT_EQ(text.pieces, c.pieces);
        EXPECT_EQ(text.Text(), c.contents);
    }
}

TEST(IncludeFile, GoesInAtTheCaretReplacingTheSelection) {
    TempDir dir;
    StringTextBuffer text("Dear Bob,\r\nSELECTED\r\nAmy\r\n");
    // Offsets 11 to 19 cover "SELECTED", since "Dear Bob,\r\n" is 11 bytes.
    text.SetSelection(11, 19);
    ASSERT_TRUE(InsertFileAtCaret(dir.Write("f.txt", "line 1\r\nline 2"), text));
    EXPECT_EQ(text.Text(), "Dear Bob,\r\nline 1\r\nline 2\r\nAmy\r\n");
    // The caret lands after the inserted text: 11 plus the 14 bytes of the file gives 25.
    EXPECT_EQ(text.SelectionStart(), 25u);
}

TEST(IncludeFile, NothingWhenTheFileCannotBeRead) {
    TempDir dir;
    StringTextBuffer text("kept");
    // Both a missing file and a directory return false and leave the buffer's text as it was.
    EXPECT_FALSE(InsertFileAtCaret(dir.File("missing.txt"), text));
    EXPECT_FALSE(InsertFileAtCaret(dir.Path(), text));  // a directory
    EXPECT_EQ(text.Text(), "kept");
}
