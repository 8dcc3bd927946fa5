// SPDX-License-Identifier: GPL-3.0-or-later
#include "mailstore/LineStarts.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolva {

namespace {

bool IsFOrCr(char c) {
    return c == 'F' || c == '\r';
}

#if defined(__SSE2__)
// Bytes 0..15 of the mask are set where p[i] is LF and p[i + 1] is 'F' or CR.
__m128i LfBeforeFOrCr(const char* p) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    return _mm_and_si128(_mm_cmpeq_epi8(here, _mm_set1_epi8('\n')),
                         _mm_or_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8('F')),
                                      _mm_cmpeq_epi8(next, _mm_set1_epi8('\r'))));
}
#endif

}  // namespace

// Body lines are most of a mail file, so this looks at 64 bytes a round where the processor
// allows, with one branch for all of them.
const char* FindLineStartingWithFOrCr(const char* p, const char* end) {
#if defined(__SSE2__)
    while (end - p >= 65) {
        const __m128i hits[4] = {LfBeforeFOrCr(p), LfBeforeFOrCr(p + 16), LfBeforeFOrCr(p + 32),
                                 LfBeforeFOrCr(p + 48)};
        const __m128i any =
            _mm_or_si128(_mm_or_si128(hits[0], hits[1]), _mm_or_si128(hits[2], hits[3]));
        if (_mm_movemask_epi8(any) != 0) {
            for (int i = 0;; ++i) {
                const int mask = _mm_movemask_epi8(hits[i]);
                if (mask != 0) {
                    return p + 16 * i + __builtin_ctz(static_cast<unsigned>(mask)) + 1;
                }
            }
        }
        p += 64;
    }
    while (end - p >= 17) {
        const int mask = _mm_movemask_epi8(LfBeforeFOrCr(p));
        if (mask != 0) {
            return p + __builtin_ctz(static_cast<unsigned>(mask)) + 1;
        }
        p += 16;
    }
#endif
    for (; end - p >= 2; ++p) {
        if (p[0] == '\n' && IsFOrCr(p[1])) {
            return p + 1;
        }
    }
    return nullptr;
}

void FindLinesStartingWithFOrCr(const char* data, size_t size, std::vector<uint32_t>& marks) {
    const char* end = data + size;
    for (const char* hit = FindLineStartingWithFOrCr(data, end); hit != nullptr;
         hit = FindLineStartingWithFOrCr(hit, end)) {
        marks.push_back(static_cast<uint32_t>(hit - data));
    }
}

}  // namespace tolva
