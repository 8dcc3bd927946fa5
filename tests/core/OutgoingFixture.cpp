// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutgoingFixture.h"

#include <algorithm>
#include <filesystem>

#include <unistd.h>

namespace tolva::testing {

// The directory iterator throws if the queue folder is missing. The names are sorted so that tests
// can compare them with a fixed vector whatever order the directory lists them in.
std::vector<std::string> OutgoingProfile::QueueFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(queue)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string ScratchBase() {
    // This gives /dev/shm only when this process may write there, and an empty string otherwise.
    return ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "";
}

ScopedTimeZone::ScopedTimeZone(const char* tz) {
    const char* previous = std::getenv("TZ");
    // The flag is kept apart from the string so that an unset TZ is put back by unsetting it
    // rather than by setting it to empty.
    m_hadPrevious = previous != nullptr;
    m_previous = previous ? previous : "";
    ::setenv("TZ", tz, 1);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (m_hadPrevious) {
        ::setenv("TZ", m_previous.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

}  // namespace tolva::testing
