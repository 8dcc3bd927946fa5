// SPDX-License-Identifier: GPL-3.0-or-later
// windowsoak [SEED] [STEPS] [MB]: the main window used at random for STEPS steps (default
// 10,000) on a mail file of MB megabytes (default 100), with peers delivering mail between and
// during the steps; checked after every step against the files. Prints what was done, the
// time taken and, on a failure, the seed that replays it. Exit code 1 on a failure.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "BenchSupport.h"
#include "WindowModel.h"

int main(int argc, char** argv) {
    bench::UseOffscreenUnlessSet();
    QApplication app(argc, argv);
    tolva::windowmodel::Options options;
    options.seed =
        argc > 1
            ? std::strtoull(argv[1], nullptr, 10)
            : static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    options.steps = argc > 2 ? std::atoi(argv[2]) : 10000;
    options.megabytes = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 100;
    options.verbose = std::getenv("WINDOWSOAK_VERBOSE") != nullptr;
    std::printf("seed %llu, %d steps on %zu MB\n", static_cast<unsigned long long>(options.seed),
                options.steps, options.megabytes);
    const auto start = std::chrono::steady_clock::now();
    tolva::windowmodel::Driver driver(options);
    const bool ok = driver.Run();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const auto& [what, count] : driver.counts) {
        std::printf("  %-30s %d\n", what.c_str(), count);
    }
    std::printf("%s after %.0f s\n", ok ? "held" : "FAILED", seconds);
    if (!ok) {
        std::printf("%s\nreplay: windowsoak %llu %d %zu\n", driver.Failure().c_str(),
                    static_cast<unsigned long long>(options.seed), options.steps,
                    options.megabytes);
    }
    return ok ? 0 : 1;
}
