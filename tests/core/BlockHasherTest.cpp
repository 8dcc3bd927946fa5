// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mailstore/BlockHasher.h"
#include "mailstore/BlockHasherAvx2.h"
#include "mailstore/LineStarts.h"

using namespace tolva;

namespace {

// Mail-like text: lines of words, some starting with "From ", 'F', CR or ">From ".
std::string MailLikeText(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    const char* starts[] = {"From a@b Mon Jan  1 10:00:00 2024",
                            "From: x",
                            "\r",
                            "F",
                            ">From ",
                            "Subject: s",
                            "word",
                            ""};
    std::string text;
    while (text.size() < size) {
        text += starts[random() % std::size(starts)];
        text += std::string(random() % 90, static_cast<char>('a' + random() % 26));
        text += random() % 4 == 0 ? "\r\n" : "\n";
    }
    text.resize(size);
    return text;
}

uint64_t Streamed(const std::string& text, unsigned seed) {
    std::mt19937 random(seed);
    BlockHasher hasher;
    for (size_t at = 0; at < text.size();) {
        const size_t n = std::min<size_t>(text.size() - at, random() % 3 ? random() % 130 : 5000);
        hasher.Add(text.data() + at, n);
        at += n;
    }
    return hasher.Value();
}

}  // namespace

// The scan hashes a piece in one pass with its look for message starts (with AVX2 where the
// processor has it); a save hashes the same bytes again in pieces of its own. Every way must
// give the same hash, and the same marks as the plain look.
TEST(BlockHasher, OnePassStreamedAndPlainAgreeForAnyLengthAndCut) {
    const std::string mail = MailLikeText(300 * 1024, 1);
    std::string dense;  // a mark every two bytes: more than a batch of marks holds
    while (dense.size() < 40000) {
        dense += "F\n";
    }
    for (const std::string& text : {mail, dense}) {
        for (size_t start : {0, 1, 3}) {
            for (size_t length :
                 {0, 1, 63, 64, 65, 127, 128, 129, 1023, 1024, 1025, 1088, 30001, 131072, 131073}) {
                if (start + length > text.size()) {
                    continue;
                }
                SCOPED_TRACE(std::to_string(start) + "+" + std::to_string(length));
                const std::string piece = text.substr(start, length);
                const uint64_t plain = BlockHasher::Of(piece.data(), piece.size());
                EXPECT_EQ(Streamed(piece, static_cast<unsigned>(length)), plain);
                std::vector<uint32_t> marks{7};  // marks are appended after what is there
                std::vector<uint32_t> expected{7};
                FindLinesStartingWithFOrCr(piece.data(), piece.size(), expected);
                EXPECT_EQ(BlockHasher::OfFindingLineStarts(piece.data(), piece.size(), marks),
                          plain);
                EXPECT_EQ(marks, expected);
            }
        }
    }
}

TEST(BlockHasher, ProcessorKernelAddsStripesAsThePortableOne) {
    if (!BlockHasherAvx2::Available()) {
        GTEST_SKIP() << "no AVX2 here";
    }
    const std::string text = MailLikeText(64 * 100, 2);
    for (size_t stripes : {1, 15, 16, 17, 100}) {
        SCOPED_TRACE(stripes);
        BlockHasher::Lanes portable{{1, 2, 3, 4, 5, 6, 7, 8}, 3};
        BlockHasher::Lanes avx2 = portable;
        BlockHashing::AddStripes(portable, text.data(), stripes);
        BlockHasherAvx2::AddStripes(avx2, text.data(), stripes);
        EXPECT_EQ(std::vector<uint64_t>(portable.acc, portable.acc + 8),
                  std::vector<uint64_t>(avx2.acc, avx2.acc + 8));
        EXPECT_EQ(portable.stripe, avx2.stripe);
    }
}

// What the hash is for: bytes changed, or moved, by another program.
TEST(BlockHasher, AChangedOrMovedByteChangesTheHash) {
    const std::string text = MailLikeText(8192, 3);
    const uint64_t original = BlockHasher::Of(text.data(), text.size());
    for (size_t at : {0, 1, 63, 64, 1000, 1024, 4095, 8100, 8191}) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string changed = text;
            changed[at] = static_cast<char>(changed[at] ^ (1 << bit));
            EXPECT_NE(BlockHasher::Of(changed.data(), changed.size()), original) << at;
        }
    }
    // Two stripes swapped that take the same keys (a round of 16 stripes apart).
    std::string swapped = text;
    std::swap_ranges(swapped.begin() + 64, swapped.begin() + 128, swapped.begin() + 64 + 1024);
    ASSERT_NE(swapped, text);
    EXPECT_NE(BlockHasher::Of(swapped.data(), swapped.size()), original);
    // One byte moved from the end of a message to the start of the next.
    std::string moved = text;
    moved.erase(100, 1);
    moved.insert(200, 1, text[100]);
    ASSERT_NE(moved, text);
    EXPECT_NE(BlockHasher::Of(moved.data(), moved.size()), original);
}
