// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tolva {

// A Date header's moment as seconds since 1970 UTC: "[Day,] D Mon YYYY HH:MM[:SS] [zone]",
// two-digit years and named US zones included. nullopt for anything else.
std::optional<int64_t> ParseMailDate(std::string_view text);

}  // namespace tolva
