// SPDX-License-Identifier: GPL-3.0-or-later
// The block hash and the look for message starts compiled for processors with AVX2 (this file
// alone is built with -mavx2, and is only called where Available says so). One pass over the
// bytes does both: the hash then costs the scan little more than the look alone.
#include "mailstore/BlockHasherAvx2.h"

#if defined(TOLVA_BLOCK_HASH_AVX2)
#include <immintrin.h>
#endif

namespace tolva::BlockHasherAvx2 {

#if defined(TOLVA_BLOCK_HASH_AVX2)

namespace {

__m256i Load(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

// lanes += (data ^ key) low half * high half, and data with the two words of each pair swapped.
__m256i Accumulate(__m256i lanes, __m256i data, __m256i key) {
    const __m256i mixed = _mm256_xor_si256(data, key);
    const __m256i product = _mm256_mul_epu32(mixed, _mm256_srli_epi64(mixed, 32));
    const __m256i swapped = _mm256_shuffle_epi32(data, _MM_SHUFFLE(1, 0, 3, 2));
    return _mm256_add_epi64(lanes, _mm256_add_epi64(product, swapped));
}

__m256i Scramble(__m256i lanes, __m256i key) {
    const __m256i prime = _mm256_set1_epi64x(0x9E3779B1);
    lanes = _mm256_xor_si256(lanes, _mm256_srli_epi64(lanes, 47));
    lanes = _mm256_xor_si256(lanes, key);
    const __m256i low = _mm256_mul_epu32(lanes, prime);
    const __m256i high = _mm256_mul_epu32(_mm256_srli_epi64(lanes, 32), prime);
    return _mm256_add_epi64(low, _mm256_slli_epi64(high, 32));
}

// Bit i is set where here[i] is LF and next[i] is 'F' or CR.
uint32_t LfBeforeFOrCr(__m256i here, __m256i next) {
    const __m256i hits =
        _mm256_and_si256(_mm256_cmpeq_epi8(here, _mm256_set1_epi8('\n')),
                         _mm256_or_si256(_mm256_cmpeq_epi8(next, _mm256_set1_epi8('F')),
                                         _mm256_cmpeq_epi8(next, _mm256_set1_epi8('\r'))));
    return static_cast<uint32_t>(_mm256_movemask_epi8(hits));
}

// The lanes in two registers for the length of a loop.
struct Registers {
    explicit Registers(const BlockHasher::Lanes& lanes)
        : low(Load(lanes.acc)), high(Load(lanes.acc + 4)), stripe(lanes.stripe) {}

    void Add(__m256i first, __m256i second) {
        const uint64_t* keys = BlockHashing::kKeys.stripe[stripe];
        low = Accumulate(low, first, Load(keys));
        high = Accumulate(high, second, Load(keys + 4));
        if (++stripe == BlockHasher::kStripesPerRound) {
            stripe = 0;
            low = Scramble(low, Load(BlockHashing::kKeys.scramble));
            high = Scramble(high, Load(BlockHashing::kKeys.scramble + 4));
        }
    }

    void Store(BlockHasher::Lanes& lanes) const {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes.acc), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes.acc + 4), high);
        lanes.stripe = stripe;
    }

    __m256i low;
    __m256i high;
    unsigned stripe;
};

}  // namespace

bool Available() {
    return __builtin_cpu_supports("avx2");
}

void AddStripes(BlockHasher::Lanes& lanes, const char* data, size_t stripes) {
    Registers registers(lanes);
    for (size_t s = 0; s < stripes; ++s, data += BlockHasher::kStripe) {
        registers.Add(Load(data), Load(data + 32));
    }
    registers.Store(lanes);
}

size_t AddStripesFindingLineStarts(BlockHasher::Lanes& lanes, const char* data, size_t size,
                                   uint32_t* marks, size_t room, size_t& found) {
    Registers registers(lanes);
    size_t at = 0;
    for (; at + BlockHasher::kStripe < size && found + BlockHasher::kStripe <= room;
         at += BlockHasher::kStripe) {
        const __m256i first = Load(data + at);
        const __m256i second = Load(data + at + 32);
        uint64_t hits = LfBeforeFOrCr(first, Load(data + at + 1)) |
                        uint64_t{LfBeforeFOrCr(second, Load(data + at + 33))} << 32;
        registers.Add(first, second);
        for (; hits != 0; hits &= hits - 1) {
            marks[found++] = static_cast<uint32_t>(at + 1 + __builtin_ctzll(hits));
        }
    }
    registers.Store(lanes);
    return at;
}

#else

bool Available() {
    return false;
}

void AddStripes(BlockHasher::Lanes&, const char*, size_t) {}

size_t AddStripesFindingLineStarts(BlockHasher::Lanes&, const char*, size_t, uint32_t*, size_t,
                                   size_t&) {
    return 0;
}

#endif

}  // namespace tolva::BlockHasherAvx2
