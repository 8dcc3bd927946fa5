// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tolva {

class File;

// A fast 64-bit hash of bytes, to tell whether bytes are still the ones seen before (not a
// defence against forgery). Fed in pieces of any size: the result is that of all of them at once.
class ContentHash {
  public:
    ContentHash();
    ~ContentHash();
    ContentHash(const ContentHash& other);
    ContentHash& operator=(const ContentHash& other);

    void Add(const void* data, size_t n);
    uint64_t Value() const;
    // Starts again, as if nothing was added.
    void Reset();

    static uint64_t Of(const void* data, size_t n);
    // The hash of length bytes of file from offset on; false when they cannot all be read.
    static bool OfRange(File& file, uint64_t offset, uint64_t length, uint64_t& hash);

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace tolva
