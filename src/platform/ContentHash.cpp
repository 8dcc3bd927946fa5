// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ContentHash.h"

#include <algorithm>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "platform/ContentHashAvx2.h"
#include "platform/File.h"

namespace tolva {

namespace {

#if defined(TOLVA_CONTENT_HASH_AVX2)
const bool kAvx2 = __builtin_cpu_supports("avx2");
#else
constexpr bool kAvx2 = false;
#endif

}  // namespace

struct ContentHash::State {
    XXH3_state_t xxh;
};

ContentHash::ContentHash() : m_state(std::make_unique<State>()) {
    Reset();
}

ContentHash::~ContentHash() = default;

ContentHash::ContentHash(const ContentHash& other) : m_state(std::make_unique<State>()) {
    XXH3_copyState(&m_state->xxh, &other.m_state->xxh);
}

ContentHash& ContentHash::operator=(const ContentHash& other) {
    if (this != &other) {
        XXH3_copyState(&m_state->xxh, &other.m_state->xxh);
    }
    return *this;
}

void ContentHash::Add(const void* data, size_t n) {
    if (n == 0) {
        return;
    }
    if (kAvx2) {
        ContentHashAvx2::Update(&m_state->xxh, data, n);
    } else {
        XXH3_64bits_update(&m_state->xxh, data, n);
    }
}

uint64_t ContentHash::Value() const {
    return kAvx2 ? ContentHashAvx2::Digest(&m_state->xxh) : XXH3_64bits_digest(&m_state->xxh);
}

void ContentHash::Reset() {
    XXH3_64bits_reset(&m_state->xxh);
}

uint64_t ContentHash::Of(const void* data, size_t n) {
    return kAvx2 ? ContentHashAvx2::Of(data, n) : XXH3_64bits(data, n);
}

bool ContentHash::OfRange(File& file, uint64_t offset, uint64_t length, uint64_t& hash) {
    constexpr uint64_t kStep = 1024 * 1024;
    std::vector<char> bytes(static_cast<size_t>(std::min(length, kStep)));
    ContentHash sum;
    for (uint64_t done = 0; done < length;) {
        const uint64_t n = std::min(length - done, kStep);
        if (!file.ReadAt(static_cast<int64_t>(offset + done), bytes.data(), n)) {
            return false;
        }
        sum.Add(bytes.data(), n);
        done += n;
    }
    hash = sum.Value();
    return true;
}

}  // namespace tolva
