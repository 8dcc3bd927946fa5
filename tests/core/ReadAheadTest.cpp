// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "TempDir.h"
#include "platform/File.h"
#include "platform/ReadAhead.h"

using namespace tolva;

namespace {

// Everything the read-ahead hands out from `start` on, until it says the stretch ended. A slow
// caller pauses now and then, so that the thread runs ahead and the caller reads less itself.
std::string ReadAll(ReadAhead& reader, bool slow = false) {
    std::string got;
    for (ReadAhead::Piece piece = reader.Next(); piece.size > 0; piece = reader.Next()) {
        got.append(piece.data, piece.size);
        if (slow && got.size() % 7 == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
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
        for (bool slow : {false, true}) {
            SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end) +
                         (slow ? " slow" : ""));
            ReadAhead reader(file, c.start, c.end, c.pieceSize, {}, c.pieceCount);
            ASSERT_TRUE(reader.Started());
            const uint64_t end = std::min<uint64_t>(c.end, data.size());
            EXPECT_EQ(ReadAll(reader, slow), data.substr(c.start, end - c.start));
            EXPECT_EQ(reader.Next().size, 0u);  // and stays ended
        }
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
