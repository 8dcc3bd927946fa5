// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the window benchmarks share: offscreen drawing, a prompter that answers every file dialog
// with the path set last and prints the boxes it is shown, and the median of a set of timings.

#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Prompter.h"

namespace bench {

class FilePrompter : public tolva::Prompter {
  public:
    FilePrompter() = default;
    explicit FilePrompter(std::string answer) : path(std::move(answer)) {}
    tolva::BoxAnswer MessageBox(tolva::OwnerWindow, const std::string& text, const std::string&,
                                tolva::BoxIcon, tolva::BoxButtons) override {
        std::fprintf(stderr, "box: %s\n", text.c_str());
        return tolva::BoxAnswer::Ok;
    }
    tolva::FileDialogResult AskFileName(const tolva::FileDialogRequest&) override {
        return {true, path, 0};
    }
    std::string path;
};

// Windows are drawn offscreen unless QT_QPA_PLATFORM asks for a real display.
inline void UseOffscreenUnlessSet() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace bench
