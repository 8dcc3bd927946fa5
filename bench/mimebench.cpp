// SPDX-License-Identifier: GPL-3.0-or-later
// mimebench [RUNS]: times the readable rendering of messages (a benchmark, not a test).
//  - one 100 MB message whose 99 MB attachment is base64: median time of a rendering, and how
//    much memory the rendering added at its peak (the attachment decoded would be 74 MB);
//  - 10,000 ordinary messages (plain, quoted-printable, alternative with HTML, a small
//    attachment) rendered one after another: messages per second (median of the runs).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "mime/MessageRendering.h"

namespace {

// Converts a steady-clock duration to seconds.
double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// CPU time of this process: on a busy machine it shows the work better than the wall clock.
double CpuSeconds() {
    // The process CPU clock, which counts every thread of the process.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A copy is sorted. With an even count the two middle values are averaged, so {4, 1, 3, 2} gives
// 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM": now and at the peak).
long StatusKiB(const char* key) {
    // Finds the first line starting with key and parses after key plus one character, its colon.
    // atol skips the blanks and stops at " kB", so "VmRSS:   1234 kB" gives 1234. Returns 0 if no
    // line matches.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(key)) {
            return std::atol(line.c_str() + std::strlen(key) + 1);
        }
    }
    return 0;
}

// Starts the peak of the resident memory anew at what is resident now.
void ResetPeak() {
    // The temporary stream is closed at the end of the statement, so the write has taken effect
    // before ResetPeak returns.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Random base64 text, not the encoding of any real bytes. It writes bytes / 3 groups of 4
// characters, drops the remainder without padding, and adds a newline after every 19th group (76
// characters). Because 57 = 3 × 19, the reserve equals the exact length.
std::string Base64Lines(size_t bytes, uint64_t seed) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(bytes / 3 * 4 + bytes / 57 + 8);
    uint64_t state = seed;
    size_t groups = bytes / 3;
    for (size_t i = 0; i < groups; ++i) {
        // One step of a 64-bit linear congruential generator. The four characters come from its
        // top 24 bits, 6 at a time.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        for (int k = 0; k < 4; ++k) {
            out += alphabet[(state >> (40 + 6 * k)) & 63];
        }
        if (i % 19 == 18) {
            out += '\n';
        }
    }
    out += '\n';
    return out;
}

std::string BigMessage() {
    std::string m =
        "From big@example.org Mon Mar  4 10:00:00 2024\n"
        "MIME-Version: 1.0\nFrom: big@example.org\nSubject: Disk image\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\n"
        "Content-Type: text/plain; charset=utf-8\n\nThe image is attached.\n--b\n"
        "Content-Type: application/octet-stream; name=\"disk.img\"\n"
        "Content-Transfer-Encoding: base64\n\n";
    // 99,000,000 × 3 / 4 = 74,250,000 bytes. That makes 24,750,000 groups, or 99,000,000
    // characters plus about 1.3 million newlines, so the message is about 100 MB.
    m += Base64Lines(99u * 1000 * 1000 * 3 / 4, 1);
    m += "--b--\n";
    return m;
}

// i % 4 picks one of four forms, so the 10,000 messages hold 2,500 of each. The number in the
// subject makes every message differ.
std::string OrdinaryMessage(int i) {
    std::string head =
        "From a@example.org Mon Mar  4 10:00:00 2024\nMIME-Version: 1.0\n"
        "From: =?utf-8?q?J=C3=BCrgen?= <j@example.de>\nTo: list@example.org\n"
        "Date: Mon, 4 Mar 2024 10:00:00 +0100\nSubject: =?utf-8?q?Re=3A_M=C3=A4rz?= " +
        std::to_string(i) + "\n";
    std::string text;
    // Each line carries a quoted-printable escape. Only cases 1 and 2 declare that encoding, so
    // cases 0 and 3 carry the escape as plain characters.
    for (int line = 0; line < 40; ++line) {
        text += "Some words of a reply, line " + std::to_string(line) + " =C3=BC and more text.\n";
    }
    switch (i % 4) {
        case 0:
            return head + "Content-Type: text/plain; charset=utf-8\n\n" + text;
        case 1:
            return head +
                   "Content-Type: text/plain; charset=utf-8\n"
                   "Content-Transfer-Encoding: quoted-printable\n\n" +
                   text;
        case 2:
            return head +
                   "Content-Type: multipart/alternative; boundary=\"a\"\n\n--a\n"
                   "Content-Type: text/plain; charset=utf-8\n"
                   "Content-Transfer-Encoding: quoted-printable\n\n" +
                   text + "--a\nContent-Type: text/html\n\n<p>" + text + "</p>\n--a--\n";
        // Base64Lines(20000) gives 6,666 groups, that is 26,664 characters in 351 lines. Seeding
        // with i makes each attachment different.
        default:
            return head +
                   "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\n"
                   "Content-Type: text/plain; charset=utf-8\n\n" +
                   text +
                   "--m\nContent-Type: application/pdf; name=\"a.pdf\"\n"
                   "Content-Transfer-Encoding: base64\n\n" +
                   Base64Lines(20000, static_cast<uint64_t>(i)) + "--m--\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    // The message is built before the peak is reset, so its own size is part of the baseline and
    // is not counted as added.
    const std::string big = BigMessage();
    ResetPeak();
    const long before = StatusKiB("VmRSS");
    std::vector<double> bigTimes;
    std::vector<double> bigCpu;
    uint64_t attachmentSize = 0;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = CpuSeconds();
        // rendered is destroyed at the end of each run, so the peak reflects the largest single
        // rendering, not all runs added together.
        const tolva::RenderedMessage rendered = tolva::RenderMessage(big);
        bigCpu.push_back(CpuSeconds() - cpuStart);
        bigTimes.push_back(Seconds(std::chrono::steady_clock::now() - start));
        // Comes from the last run, and is 0 when the rendering found no attachment.
        attachmentSize = rendered.attachments.empty() ? 0 : rendered.attachments[0].size;
    }
    // Peak since the reset minus the memory resident before the runs, in KiB. The division by 1024
    // gives MiB.
    const long added = StatusKiB("VmHWM") - before;
    std::printf(
        "100 MB message (%zu bytes, attachment %llu bytes decoded): median %.3f s "
        "(CPU %.3f s) of %d runs, peak memory added %.1f MiB\n",
        big.size(), static_cast<unsigned long long>(attachmentSize), Median(bigTimes),
        Median(bigCpu), runs, added / 1024.0);

    // All messages are built before any clock starts, so only rendering is timed.
    std::vector<std::string> messages;
    for (int i = 0; i < 10000; ++i) {
        messages.push_back(OrdinaryMessage(i));
    }
    std::vector<double> rates;
    std::vector<double> cpuRates;
    size_t shown = 0;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = CpuSeconds();
        for (const std::string& m : messages) {
            // Summed over all runs and printed, so the text of every rendering is used.
            shown += tolva::RenderMessage(m).Text().size();
        }
        // For example, 10,000 messages in 0.5 s gives 20,000 messages per second.
        cpuRates.push_back(messages.size() / (CpuSeconds() - cpuStart));
        rates.push_back(messages.size() / Seconds(std::chrono::steady_clock::now() - start));
    }
    std::printf(
        "10,000 ordinary messages: median %.0f messages/s (CPU %.0f/s) of %d runs "
        "(%zu bytes shown)\n",
        Median(rates), Median(cpuRates), runs, shown);
    return 0;
}
