// SPDX-License-Identifier: GPL-3.0-or-later
#include "mailstore/BlockHasher.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "mailstore/BlockHasherAvx2.h"
#include "mailstore/LineStarts.h"
#include "platform/ContentHash.h"
#include "platform/File.h"

namespace tolva {

namespace {

// Multiplier of each 1 KiB scramble; the Scramble in the AVX2 file uses the same value, and the
// two must stay equal or the paths would give different hashes.
constexpr uint64_t kPrime32 = 0x9E3779B1U;

// Advances state by a fixed step and mixes the result with xor-shifts and multiplies, so
// successive calls give a well-spread sequence fixed by the starting state.
constexpr uint64_t SplitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Fills the stripe keys row by row (16 stripes of 8 lanes), then the 8 scramble keys, all from one
// seed. Reordering the loops or changing the seed changes every hash.
constexpr BlockHashing::Keys MakeKeys() {
    BlockHashing::Keys keys{};
    uint64_t state = 0x746F6C76616D6169ULL;
    for (auto& stripe : keys.stripe) {
        for (uint64_t& key : stripe) {
            key = SplitMix(state);
        }
    }
    for (uint64_t& key : keys.scramble) {
        key = SplitMix(state);
    }
    return keys;
}

// Read once, during static initialisation; it picks the path for all hashing in this process, so
// both paths must produce identical lanes.
const bool kAvx2 = BlockHasherAvx2::Available();

// memcpy reads 8 bytes at any alignment without breaking aliasing rules; the word is in host byte
// order.
uint64_t Word(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

void AddStripesHere(BlockHasher::Lanes& lanes, const char* data, size_t stripes) {
    if (kAvx2) {
        BlockHasherAvx2::AddStripes(lanes, data, stripes);
    } else {
        BlockHashing::AddStripes(lanes, data, stripes);
    }
}

}  // namespace

// The initialiser is a constant expression, so the keys exist before any dynamic initialiser runs.
const BlockHashing::Keys BlockHashing::kKeys = MakeKeys();

void BlockHashing::AddStripes(BlockHasher::Lanes& lanes, const char* data, size_t stripes) {
    // For each stripe, each lane adds the product of the low and high 32 bits of word ^ key. The
    // raw word goes to its pair lane (lane ^ 1 swaps 0↔1, 2↔3, …), as the AVX2 shuffle does. The
    // key row follows lanes.stripe, so it changes with each stripe of a round.
    for (size_t s = 0; s < stripes; ++s, data += BlockHasher::kStripe) {
        const uint64_t* keys = kKeys.stripe[lanes.stripe];
        for (size_t lane = 0; lane < BlockHasher::kLanes; ++lane) {
            const uint64_t word = Word(data + 8 * lane);
            const uint64_t mixed = word ^ keys[lane];
            lanes.acc[lane ^ 1] += word;
            lanes.acc[lane] += (mixed & 0xFFFFFFFFU) * (mixed >> 32);
        }
        // After 16 stripes (1 KiB) each lane is xor-shifted by 47, xored with its scramble key and
        // multiplied modulo 2^64.
        if (++lanes.stripe == BlockHasher::kStripesPerRound) {
            lanes.stripe = 0;
            for (size_t lane = 0; lane < BlockHasher::kLanes; ++lane) {
                uint64_t acc = lanes.acc[lane];
                acc ^= acc >> 47;
                acc ^= kKeys.scramble[lane];
                lanes.acc[lane] = acc * kPrime32;
            }
        }
    }
}

BlockHasher::BlockHasher() {
    for (size_t lane = 0; lane < kLanes; ++lane) {
        // Xoring in the lane index makes the lanes start different even where keys repeat.
        m_lanes.acc[lane] = BlockHashing::kKeys.scramble[lane] ^ lane;
    }
}

// m_size counts every byte fed, pending or not. First fills a pending stripe: with 40 pending and
// n = 10 it stops at 50; with n = 100 it takes 24, hashes that stripe and goes on with 76.
void BlockHasher::Add(const char* data, size_t n) {
    m_size += n;
    if (m_pendingSize > 0) {
        const size_t take = std::min(n, kStripe - m_pendingSize);
        std::memcpy(m_pending + m_pendingSize, data, take);
        m_pendingSize += take;
        data += take;
        n -= take;
        if (m_pendingSize < kStripe) {
            return;
        }
        AddStripesHere(m_lanes, m_pending, 1);
        m_pendingSize = 0;
    }
    // Whole stripes are hashed straight from the caller's bytes; only the remainder, under 64
    // bytes, is copied. With 76 left: one stripe, 12 pending.
    const size_t stripes = n / kStripe;
    AddStripesHere(m_lanes, data, stripes);
    m_pendingSize = n - stripes * kStripe;
    std::memcpy(m_pending, data + stripes * kStripe, m_pendingSize);
}

// Being const, it can be called mid-stream and Add continued. Pending bytes are zero-padded, so
// the length is added to keep inputs that differ only by trailing zero bytes apart.
uint64_t BlockHasher::Value() const {
    // The lanes, the bytes short of a whole stripe and the length, hashed together.
    uint64_t last[kLanes + kStripe / 8 + 1] = {};
    std::memcpy(last, m_lanes.acc, sizeof m_lanes.acc);
    std::memcpy(last + kLanes, m_pending, m_pendingSize);
    last[kLanes + kStripe / 8] = m_size;
    return ContentHash::Of(last, sizeof last);
}

uint64_t BlockHasher::Of(const char* data, size_t n) {
    BlockHasher hasher;
    hasher.Add(data, n);
    return hasher.Value();
}

uint64_t BlockHasher::OfFindingLineStarts(const char* data, size_t size,
                                          std::vector<uint32_t>& marks) {
    BlockHasher hasher;
    size_t done = 0;
    // Loops only while more than one stripe is left, since each stripe needs the byte after it.
    // found starts empty each call and holds 512 marks, at least one stripe's 64, so every call
    // takes a stripe. Marks are relative to data + done, hence the shift. m_size is set directly
    // because this path bypasses Add, and m_pendingSize stays 0 because only whole stripes are
    // taken. Example: size 200 takes three stripes; done = 192.
    while (kAvx2 && size - done > kStripe) {
        uint32_t found[512];
        size_t count = 0;
        const size_t took = BlockHasherAvx2::AddStripesFindingLineStarts(
            hasher.m_lanes, data + done, size - done, found, std::size(found), count);
        for (size_t i = 0; i < count; ++i) {
            marks.push_back(found[i] + static_cast<uint32_t>(done));
        }
        done += took;
        hasher.m_size = done;
    }
    const size_t before = marks.size();
    // The tail, or the whole input without AVX2, goes through the scalar finder and Add. A LF just
    // before done is already covered, because the last stripe's test looks at byte done.
    FindLinesStartingWithFOrCr(data + done, size - done, marks);
    for (size_t i = before; i < marks.size(); ++i) {
        marks[i] += static_cast<uint32_t>(done);
    }
    hasher.Add(data + done, size - done);
    return hasher.Value();
}

// Reads in 1 MiB steps through one buffer of min(length, 1 MiB). With length 0 nothing is read and
// hash gets the empty input's value. On a failed read, hash is left as it was.
bool BlockHasher::OfRange(File& file, uint64_t offset, uint64_t length, uint64_t& hash) {
    constexpr uint64_t kStep = 1024 * 1024;
    std::vector<char> bytes(static_cast<size_t>(std::min(length, kStep)));
    BlockHasher hasher;
    for (uint64_t done = 0; done < length;) {
        const uint64_t n = std::min(length - done, kStep);
        if (!file.ReadAt(static_cast<int64_t>(offset + done), bytes.data(), n)) {
            return false;
        }
        hasher.Add(bytes.data(), n);
        done += n;
    }
    hash = hasher.Value();
    return true;
}

}  // namespace tolva
