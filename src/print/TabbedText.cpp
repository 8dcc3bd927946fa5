// SPDX-License-Identifier: GPL-3.0-or-later
#include "print/TabbedText.h"

namespace tolva {

int NextTabStop(int x, const std::vector<int>& stops, int origin) {
    // For example, with origin 0, spacing 120 and x 110, the tab moves to 120; at x 120 it moves
    // to 240. The result is always strictly past x, and an x left of origin goes to origin.
    if (stops.size() == 1) {
        int spacing = stops[0];
        if (spacing <= 0) {
            return x;
        }
        int past = x - origin;
        int steps = past < 0 ? 0 : past / spacing + 1;
        return origin + steps * spacing;
    }
    // With several stops, the first stop lying strictly to the right of x wins.
    for (int stop : stops) {
        if (origin + stop > x) {
            return origin + stop;
        }
    }
    return x;
}

std::vector<TextRun> LayoutTabbedText(int x, std::string_view text, const std::vector<int>& stops,
                                      int origin,
                                      const std::function<int(std::string_view)>& width) {
    std::vector<TextRun> runs;
    for (;;) {
        size_t tab = text.find('\t');
        std::string_view run = text.substr(0, tab);
        // An empty run, as between two tabs, adds no TextRun, yet each tab still moves x to the
        // next stop.
        if (!run.empty()) {
            runs.push_back({x, std::string(run)});
            x += width(run);
        }
        if (tab == std::string_view::npos) {
            return runs;
        }
        x = NextTabStop(x, stops, origin);
        text.remove_prefix(tab + 1);
    }
}

}  // namespace tolva
