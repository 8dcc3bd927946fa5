// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolva {

class File;

// The hash the scan keeps of each stretch of a mail file it read, to tell later whether the file
// still holds those bytes (not a defence against forgery). It is built like XXH3's loop for long
// input (64-byte stripes added into eight lanes with keys that change with the stripe, the lanes
// scrambled every 1 KiB), so that the scan takes it in the same pass over the bytes as its look
// for lines that may begin a message. Never stored: only this process compares it.
// Fed in pieces of any size, the result is that of all of them at once.
class BlockHasher {
  public:
    static constexpr size_t kStripe = 64;
    static constexpr size_t kLanes = 8;
    static constexpr unsigned kStripesPerRound = 16;

    struct Lanes {
        uint64_t acc[kLanes];
        unsigned stripe = 0;  // stripes added since the last scramble
    };

    BlockHasher();
    void Add(const char* data, size_t n);
    uint64_t Value() const;

    static uint64_t Of(const char* data, size_t n);
    // Of(data, size), while appending to `marks` what FindLinesStartingWithFOrCr finds there.
    static uint64_t OfFindingLineStarts(const char* data, size_t size,
                                        std::vector<uint32_t>& marks);
    // The hash of length bytes of file from offset on; false when they cannot all be read.
    static bool OfRange(File& file, uint64_t offset, uint64_t length, uint64_t& hash);

  private:
    Lanes m_lanes;
    char m_pending[kStripe];  // the start of a stripe not yet complete
    size_t m_pendingSize = 0;
    uint64_t m_size = 0;
};

namespace BlockHashing {

// The key of each lane for each stripe of a round, and the scramble's.
struct Keys {
    uint64_t stripe[BlockHasher::kStripesPerRound][BlockHasher::kLanes];
    uint64_t scramble[BlockHasher::kLanes];
};
extern const Keys kKeys;

// Adds `stripes` whole stripes from data to the lanes.
void AddStripes(BlockHasher::Lanes& lanes, const char* data, size_t stripes);

}  // namespace BlockHashing

}  // namespace tolva
