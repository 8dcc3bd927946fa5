// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolva {

// The position a tab at x moves to. One stop means a stop every stops[0] units from origin;
// several stops are positions from origin, and past the last one a tab does not move.
int NextTabStop(int x, const std::vector<int>& stops, int origin);

struct TextRun {
    int x;
    std::string text;
};

// Splits text at its tabs into runs placed from x on; width gives the advance of a run.
std::vector<TextRun> LayoutTabbedText(int x, std::string_view text, const std::vector<int>& stops,
                                      int origin,
                                      const std::function<int(std::string_view)>& width);

}  // namespace tolva
