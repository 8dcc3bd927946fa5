// SPDX-License-Identifier: GPL-3.0-or-later
// listorder FILE [RUNS] [TEXT]: how fast the list sorts, threads, filters and searches a mail
// file. Scans FILE, then times (medians of RUNS, default 5) each step from cold keys, as the
// first click does, and again with the keys kept: sort by date, by sender, the thread view
// (reading the reference fields included), the filter for each keystroke of TEXT (default
// "budget"), and a full-text search of every message for TEXT, with its ratio to the scan.
// Then the first actions once the background work (ListPreparation) has made the keys, and
// a first action that arrives while it is still running (stopping it and finishing on demand),
// at a few moments after its start.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "listing/ListPreparation.h"
#include "listing/MessageOrder.h"
#include "listing/MessageSearch.h"
#include "mailstore/MailFile.h"

using namespace tolva;

namespace {

// Wall-clock seconds from since to now, on the steady clock so clock adjustments cannot skew a
// timing.
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// CPU seconds of the process: what a step costs when other programs share the cores.
double CpuNow() {
    // The process CPU clock sums the time of all threads of the process, so work done by a
    // background thread is counted here too, and a step's CPU time can exceed its wall time.
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// CPU seconds for each run of the step being measured. Time and the hand-written loops fill it,
// and report empties it after printing, so each report sees only its own step's runs.
std::vector<double> g_cpu;

// Takes a copy, so the caller's order is kept. An even count averages the two middle values: {3,
// 1, 2, 4} sorts to 1 2 3 4 and gives (2 + 3) / 2 = 2.5. Every caller passes at least one value,
// since runs is at least 1.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs step runs times and returns the wall seconds of each run. The CPU seconds of the same runs
// go to g_cpu in the same order, which is cleared first so no earlier step's values remain.
template <typename Step>
std::vector<double> Time(int runs, Step step) {
    std::vector<double> times;
    g_cpu.clear();
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu = CpuNow();
        step();
        times.push_back(Seconds(start));
        g_cpu.push_back(CpuNow() - cpu);
    }
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: listorder FILE [RUNS] [TEXT]\n");
        return 2;
    }
    // atoi gives 0 for text that is not a number, and max raises that to 1, so every timed step
    // has at least one sample.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string text = argc > 3 ? argv[3] : "budget";
    MailFile file;
    // Each run opens the same MailFile again, so the median is for a full scan. A failed open ends
    // the program from inside the timed step.
    std::vector<double> scans = Time(runs, [&] {
        if (!file.Open(argv[1])) {
            std::fprintf(stderr, "cannot open %s\n", argv[1]);
            std::exit(1);
        }
    });
    const double scan = Median(scans);
    // Read g_cpu here, before any report clears it.
    std::printf("messages %zu\nscan %.3f s  cpu %.3f s\n", file.Count(), scan, Median(g_cpu));

    // Set by the last run of each step and printed by report as the row count.
    size_t rows = 0;
    // Arguments are evaluated before the call, so when report reads g_cpu it holds the CPU times
    // of the Time call passed as times. It prints 0 if no CPU times were gathered, then clears
    // them for the next step.
    const auto report = [&](const char* what, const std::vector<double>& times) {
        std::printf("%-32s median %.4f s  min %.4f s  cpu %.4f s  (%zu rows)\n", what,
                    Median(times), *std::min_element(times.begin(), times.end()),
                    g_cpu.empty() ? 0.0 : Median(g_cpu), rows);
        g_cpu.clear();
    };
    for (const auto& [name, sortColumn] :
         {std::pair{"date", SortColumn::Date}, std::pair{"sender", SortColumn::Sender},
          std::pair{"subject", SortColumn::Subject}}) {
        const SortColumn column = sortColumn;  // clang 14 cannot capture a structured binding
        // A new MessageOrder in every run means no keys survive between runs, so each run pays
        // what the first click pays.
        report((std::string("sort by ") + name + ", first time").c_str(), Time(runs, [&] {
                   MessageOrder order;
                   rows = order.Arrange(file, {.column = column}).messages.size();
               }));
        // One untimed Arrange builds the keys. The timed runs then reuse this object and ask for
        // the descending order of the same column.
        MessageOrder kept;
        kept.Arrange(file, {.column = column});
        report((std::string("sort by ") + name + ", keys kept").c_str(), Time(runs, [&] {
                   rows =
                       kept.Arrange(file, {.column = column, .descending = true}).messages.size();
               }));
    }
    // The thread fields are read inside the timed step, on a fresh order each run.
    report(
        "thread view, first time", Time(runs, [&] {
            MessageOrder order;
            order.ReadThreadFields(file);
            rows =
                order.Arrange(file, {.column = SortColumn::Date, .threads = true}).messages.size();
        }));
    // The fields and one threaded arrangement are made before timing, so the timed runs measure
    // only the rearranging.
    MessageOrder threads;
    threads.ReadThreadFields(file);
    threads.Arrange(file, {.threads = true});
    report("thread view, fields kept", Time(runs, [&] {
               rows = threads.Arrange(file, {.column = SortColumn::Date, .threads = true})
                          .messages.size();
           }));

    // A fresh ListFilter per run, given only the first character of text. found holds one entry
    // per message, and entries equal to 1 are counted as rows.
    report("filter, first keystroke", Time(runs, [&] {
               ListFilter filter;
               const std::vector<char> found = filter.Matches(file, text.substr(0, 1));
               rows = static_cast<size_t>(std::count(found.begin(), found.end(), 1));
           }));
    // One untimed call with an empty text runs the filter once, so the keystroke loop below starts
    // from a filter that has already been used.
    ListFilter filter;
    filter.Matches(file, "");
    MessageOrder order;
    std::vector<double> keystrokes;
    // Each run types text one prefix at a time: "budget" gives "b", "bu" … "budget", so 6 samples
    // per run. Each sample times the match plus an Arrange restricted to found, on an order kept
    // across all samples.
    for (int run = 0; run < runs; ++run) {
        for (size_t n = 1; n <= text.size(); ++n) {
            const auto start = std::chrono::steady_clock::now();
            const double cpu = CpuNow();
            const std::vector<char> found = filter.Matches(file, text.substr(0, n));
            rows = order.Arrange(file, {}, &found).messages.size();
            keystrokes.push_back(Seconds(start));
            g_cpu.push_back(CpuNow() - cpu);
        }
    }
    report("filter, each later keystroke", keystrokes);

    // The first actions after the background work, each on a copy of the keys it made.
    ListPreparation preparation;
    // Polling every 5 ms means the measured wall time can run up to about 5 ms past the real end
    // of the work.
    const auto prepareStart = std::chrono::steady_clock::now();
    const double prepareCpu = CpuNow();
    preparation.Start(file, file.Count(), {});
    while (!preparation.Ended()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Kept for the stopping points below, which are skipped once they lie past the time the whole
    // work took.
    const double prepareWall = Seconds(prepareStart);
    // Called once Ended is true, so these are the keys the finished work made. LastOutcome then
    // tells whether it made them.
    const ListPreparation::Keys prepared = preparation.Stop();
    std::printf("background work %.3f s  cpu %.3f s  (%s)\n", prepareWall, CpuNow() - prepareCpu,
                preparation.LastOutcome() == ListPreparation::Outcome::Made ? "made" : "not made");
    // A first action under a name, run on keys it may change, and returning the number of rows it
    // shows.
    struct FirstAction {
        const char* name;
        std::function<size_t(ListPreparation::Keys&)> run;
    };
    const std::string first = text.substr(0, 1);
    const FirstAction actions[] = {
        {"sort by date",
         [&](ListPreparation::Keys& k) {
             return k.order.Arrange(file, {.column = SortColumn::Date}).messages.size();
         }},
        {"sort by sender",
         [&](ListPreparation::Keys& k) {
             return k.order.Arrange(file, {.column = SortColumn::Sender}).messages.size();
         }},
        {"sort by subject",
         [&](ListPreparation::Keys& k) {
             return k.order.Arrange(file, {.column = SortColumn::Subject}).messages.size();
         }},
        {"thread view",
         [&](ListPreparation::Keys& k) {
             // Reads the thread fields only when the keys lack them for all file.Count() messages.
             if (!k.order.HasThreadFields(file.Count())) {
                 k.order.ReadThreadFields(file);
             }
             return k.order.Arrange(file, {.column = SortColumn::Date, .threads = true})
                 .messages.size();
         }},
        {"filter keystroke",
         [&](ListPreparation::Keys& k) {
             const std::vector<char> found = k.filter.Matches(file, first);
             return k.order.Arrange(file, {}, &found).messages.size();
         }},
    };
    // Each run gets its own copy of prepared, made before the clock starts. The copy is not timed,
    // and no run sees what an earlier run changed.
    for (const FirstAction& action : actions) {
        std::vector<double> times;
        g_cpu.clear();
        for (int run = 0; run < runs; ++run) {
            ListPreparation::Keys keys = prepared;
            const auto start = std::chrono::steady_clock::now();
            const double cpu = CpuNow();
            rows = action.run(keys);
            times.push_back(Seconds(start));
            g_cpu.push_back(CpuNow() - cpu);
        }
        report((std::string(action.name) + ", after background").c_str(), times);
    }
    // A first action that stops the work midway and finishes the keys itself.
    for (const double after : {0.05, 0.5, 1.5}) {
        if (after > prepareWall) {
            break;
        }
        for (const FirstAction& action : actions) {
            std::vector<double> times;
            g_cpu.clear();
            for (int run = 0; run < runs; ++run) {
                // Each run restarts the work and lets it run for after seconds. The timed span
                // then covers Stop, which hands back the keys, plus the action itself.
                preparation.Start(file, file.Count(), {});
                std::this_thread::sleep_for(std::chrono::duration<double>(after));
                const auto start = std::chrono::steady_clock::now();
                const double cpu = CpuNow();
                ListPreparation::Keys keys = preparation.Stop();
                rows = action.run(keys);
                times.push_back(Seconds(start));
                g_cpu.push_back(CpuNow() - cpu);
            }
            // snprintf cuts a longer label to fit the 80 bytes.
            char what[80];
            std::snprintf(what, sizeof what, "%s, work stopped at %.2f s", action.name, after);
            report(what, times);
        }
    }

    // Each run times one full-text search and then, right after, a fresh scan of the same file, so
    // each ratio compares a search with a scan taken under the same load.
    std::vector<double> ratios;
    std::vector<double> cpuRatios;
    std::vector<double> searches;
    std::vector<double> cpus;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu = CpuNow();
        const BodySearchResult result = SearchBodies(file, text);
        searches.push_back(Seconds(start));
        cpus.push_back(CpuNow() - cpu);
        rows = static_cast<size_t>(std::count(result.found.begin(), result.found.end(), 1));
        const auto scanStart = std::chrono::steady_clock::now();
        const double scanCpu = CpuNow();
        MailFile again;
        if (!again.Open(argv[1])) {
            return 1;
        }
        // For example, a 0.6 s search and a 0.4 s scan give a ratio of 1.5.
        ratios.push_back(searches.back() / Seconds(scanStart));
        cpuRatios.push_back(cpus.back() / (CpuNow() - scanCpu));
    }
    // Hands the search's CPU times to report, which prints their median.
    g_cpu = cpus;
    report("full-text search", searches);
    std::printf("full-text search / scan: median ratio %.2f wall, %.2f cpu\n", Median(ratios),
                Median(cpuRatios));
    return 0;
}
