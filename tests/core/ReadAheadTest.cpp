// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "TempDir.h"
#include "platform/File.h"
#include "platform/ReadAhead.h"

using namespace tolva;

namespace {

// Everything the read-ahead hands out from `start` on, until it says the stretch ended.
std::string ReadAll(ReadAhead& reader) {
    std::string got;
    for (ReadAhead::Piece piece = reader.Next(); piece.size > 0; piece = reader.Next()) {
        got.append(piece.data, piece.size);
    }
    return got;
}

}  // namespace

TEST(ReadAhead, HandsOutTheStretchInOrderAndStopsWhereTheFileEnds) {
    TempDir dir;
    std::string data;
    for (int i = 0; i < 5000; ++i) {
        data += std::to_string(i) + '\n';
    }
    const File file = File::OpenRead(dir.Write("data", data));
    struct Case {
        uint64_t start, end;
        size_t pieceSize, pieceCount;
    };
    for (Case c : {Case{0, data.size(), 7, 3}, Case{100, 20000, 4096, 8}, Case{5, 6, 1, 1},
                   Case{0, data.size() + 1000, 64, 2}}) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        ReadAhead reader(file, c.start, c.end, c.pieceSize, {}, c.pieceCount);
        ASSERT_TRUE(reader.Started());
        const uint64_t end = std::min<uint64_t>(c.end, data.size());
        EXPECT_EQ(ReadAll(reader), data.substr(c.start, end - c.start));
        EXPECT_EQ(reader.Next().size, 0u);  // and stays ended
    }
}

TEST(ReadAhead, StopsAtOnceWhenLeftHalfWayAndReportsAFailedRead) {
    TempDir dir;
    const File file = File::OpenRead(dir.Write("data", std::string(1 << 20, 'x')));
    {
        ReadAhead reader(file, 0, 1 << 20, 16, {}, 4);
        EXPECT_EQ(reader.Next().size, 16u);
    }  // the reader waits for a free piece and must be let go

    TempDir other;
    const File directory = File::OpenRead(other.Path());  // reading it fails with EISDIR
    ASSERT_TRUE(directory.IsOpen());
    ReadAhead reader(directory, 0, 100, 16, {});
    ReadAhead::Piece piece = reader.Next();
    EXPECT_EQ(piece.size, 0u);
    EXPECT_TRUE(piece.failed);
}
