// SPDX-License-Identifier: GPL-3.0-or-later
#include <QtTest>
#include <chrono>
#include <cstdlib>

#include "WindowModel.h"

using namespace tolva;

namespace {

// Sanitizers make every step several times slower: a smaller file and fewer steps there.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kSteps = 120;
// Defaults used only when the matching environment variables are unset or empty.
constexpr size_t kMegabytes = 8;
#else
constexpr int kSteps = 300;
constexpr size_t kMegabytes = 30;
#endif

// Reads an unsigned decimal from the environment and falls back when the variable is missing or
// empty; strtoull takes only the leading digits, so "40x" gives 40 and "abc" gives 0.
uint64_t FromEnvironment(const char* name, uint64_t fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : fallback;
}

}  // namespace

// TOLVAMAIL_MODEL_SEED replays a run; TOLVAMAIL_MODEL_STEPS and TOLVAMAIL_MODEL_MB change its
// length and file size.
class WindowModelTest : public QObject {
    Q_OBJECT
  private slots:
    void randomUseMatchesTheFiles() {
        windowmodel::Options options;
        // Defaults to the clock's tick count, so each run walks a different path unless a seed is
        // given.
        options.seed = FromEnvironment(
            "TOLVAMAIL_MODEL_SEED",
            static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
        options.steps = static_cast<int>(FromEnvironment("TOLVAMAIL_MODEL_STEPS", kSteps));
        options.megabytes = FromEnvironment("TOLVAMAIL_MODEL_MB", kMegabytes);
        options.verbose = std::getenv("TOLVAMAIL_MODEL_VERBOSE") != nullptr;
        // The seed is printed in a ready-to-paste form so a failing run can be repeated exactly.
        qInfo("seed %llu, %d steps on %zu MB (replay: TOLVAMAIL_MODEL_SEED=%llu)",
              static_cast<unsigned long long>(options.seed), options.steps, options.megabytes,
              static_cast<unsigned long long>(options.seed));
        windowmodel::Driver driver(options);
        // Run reports false on a mismatch, and Failure's text becomes the test's failure message.
        QVERIFY2(driver.Run(), driver.Failure().c_str());
    }
};

QTEST_MAIN(WindowModelTest)
#include "WindowModelTest.moc"
