// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "ReferenceScan.h"
#include "TempDir.h"
#include "mailstore/MailFileScanner.h"

using namespace tolva;
using namespace std::string_literals;

namespace {

// Buffer sizes that put buffer edges at every kind of place, and the real one.
const size_t kBufferSizes[] = {3, 16, 17, 64, 1, 4096, LineStream::kDefaultBufferSize};

std::vector<MailMsg> Scan(const std::string& path, size_t bufferSize) {
    MailFileScanner scanner;
    scanner.SetBufferSize(bufferSize);
    EXPECT_TRUE(scanner.Open(path)) << path;
    std::unique_ptr<MessageArray> array = scanner.Scan();
    EXPECT_TRUE(array != nullptr);
    return array ? array->messages : std::vector<MailMsg>{};
}

std::vector<std::string> Describe(const std::vector<MailMsg>& messages) {
    std::vector<std::string> lines;
    for (const MailMsg& msg : messages) {
        lines.push_back(Describe(msg));
    }
    return lines;
}

struct ScanCase {
    const char* name;
    std::string file;
    std::vector<MsgFields> expected;
};

std::vector<ScanCase> ScanCases() {
    const std::string longBodyLine = std::string(1023, 'x') + "From b " + std::string(1970, 'y');
    const std::string header1023 = "X-Long: " + std::string(1015, 'z');
    return {
        {"empty file", "", {}},
        {"text ahead of the first separator belongs to no message",
         "hello\nFrom a\n\nbody\n",
         {{.offset = 6, .size = 13}}},
        {"only a line starting with \"From \" begins a message",
         "From a\n\nfrom b\nFrom:c\n>From d\n From e\nFrom f\n\n",
         {{.offset = 0, .size = 38}, {.offset = 38, .size = 8}}},
        {"a message without an empty line swallows the next",
         "From a\nSubject: one\nFrom b\nSubject: two\n\nbody\n",
         {{.offset = 0, .size = 46, .subject = "two"}}},
        {"status letters R and O, and a status line without its blank",
         "From a\nStatus: RO\n\nFrom b\nStatus: O\n\nFrom c\nStatus:R\n\n",
         {{.offset = 0, .statusOffset = 15, .size = 19, .isRead = true},
          {.offset = 19, .statusOffset = 15, .size = 18},
          {.offset = 37, .size = 17}}},
        {"a second status line: read stays, its letter counts",
         "From a\nStatus: R\nStatus: O\n\n",
         {{.offset = 0, .statusOffset = 25, .size = 28, .isRead = true}}},
        {"keywords need text after them and match case",
         "From a\nSubject: \nReply-to: x\nFrom: A <a@b>\nTo:  b\nDate: d\nReply-To: r\n"
         "Sender: s\nMessage-Id: m\nReceived: r\n\n",
         {{.offset = 0, .size = 107, .from = "A <a@b>", .to = " b", .date = "d", .replyTo = "r"}}},
        {"a folded header keeps its first line",
         "From a\nSubject: one\n two\n\n",
         {{.offset = 0, .size = 26, .subject = "one"}}},
        {"CR LF reads as LF and a CR inside a line is dropped",
         "From a\r\nSubject: x\ry\r\n\r\nbody\r\n",
         {{.offset = 0, .size = 30, .subject = "xy"}}},
        {"a CR inside the keyword: statusOffset names the letter's byte",
         "From a\nSta\rtus: R\n\n",
         {{.offset = 0, .statusOffset = 16, .size = 19, .isRead = true}}},
        {"a line of CRs is empty and ends the header block",
         "From a\nSubject: x\n\r\r\nSubject: y\n",
         {{.offset = 0, .size = 32, .subject = "x"}}},
        {"a last line without LF is not acted on",
         "From a\n\nbody\nFrom b",
         {{.offset = 0, .size = 19}}},
        {"a last header line without LF is not acted on",
         "From a\nSubject: x",
         {{.offset = 0, .size = 17}}},
        {"a header block running to the end belongs to the last message",
         "From a\n\nFrom b\nSubject: x\n",
         {{.offset = 0, .size = 8}, {.offset = 8, .size = 18, .subject = "x"}}},
        {"NUL bytes are ordinary bytes",
         "From a\nSubject: a\0b\n\n\0From x\nFrom b\n\n"s,
         {{.offset = 0, .size = 29, .subject = "a\0b"s}, {.offset = 29, .size = 8}}},
        {"a 3000-character body line is one line: its middle starts no message",
         "From a\n\n" + longBodyLine + "\n",
         {{.offset = 0, .size = 8 + longBodyLine.size() + 1}}},
        {"a header line of 1023 characters does not end the header block",
         "From a\n" + header1023 + "\nSubject: after\n\nbody\n",
         {{.offset = 0, .size = 7 + 1024 + 15 + 1 + 5, .subject = "after"}}},
        {"a long header keeps its first 1023 characters",
         "From a\nSubject: " + std::string(2000, 's') + "\n\n",
         {{.offset = 0, .size = 7 + 2010 + 1, .subject = std::string(1014, 's')}}},
        {"a long separator and status line",
         "From a " + std::string(5000, 'x') + "\nStatus: R" + std::string(3000, 'x') + "\n\n",
         {{.offset = 0, .statusOffset = 5016, .size = 5008 + 3010 + 1, .isRead = true}}},
    };
}

TEST(MailFileScanner, ScansTheFormatWithEveryBufferSize) {
    TempDir dir;
    for (const ScanCase& c : ScanCases()) {
        std::string path = dir.Write("mbox", c.file);
        EXPECT_EQ(Describe(ReferenceScan(c.file)), Describe(ToRecords(c.expected))) << c.name;
        for (size_t bufferSize : kBufferSizes) {
            EXPECT_EQ(Describe(Scan(path, bufferSize)), Describe(ToRecords(c.expected)))
                << c.name << ", buffer " << bufferSize;
        }
    }
}

TEST(MailFileScanner, BareLfAndCrLfFilesGiveTheSameTexts) {
    const std::string lf =
        "From a Mon\nFrom: Amy <a@x>\nTo: b@y\nDate: Mon, 1 Jan\nSubject: Hi\nStatus: R\n\n"
        "body\n\nFrom b\nSubject: Two\n\nx\n";
    std::string crlf;
    for (char c : lf) {
        crlf += c == '\n' ? "\r\n" : std::string(1, c);
    }
    TempDir dir;
    std::vector<MailMsg> a = Scan(dir.Write("lf", lf), 4096);
    std::vector<MailMsg> b = Scan(dir.Write("crlf", crlf), 4096);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(a[i].From(), b[i].From());
        EXPECT_EQ(a[i].Subject(), b[i].Subject());
        EXPECT_EQ(a[i].isRead, b[i].isRead);
    }
    EXPECT_EQ(b[0].statusOffset, crlf.find("Status: ") + 8);
}

// Random files built from the pieces that matter, with buffer edges everywhere: the streaming
// scanner must agree with the plain reading, sizes must add up and every text must be fetched.
TEST(MailFileScanner, AgreesWithThePlainReadingOnRandomFiles) {
    const std::string pieces[] = {"From ",
                                  "From: a <b@c>",
                                  "Status: R",
                                  "Status: O",
                                  "Subject: s",
                                  "To: t",
                                  "Date: d",
                                  "Reply-To: r",
                                  "\r",
                                  "\n",
                                  "\r\n",
                                  "\n\n",
                                  "x",
                                  "F",
                                  ">From ",
                                  "\0"s,
                                  std::string(1019, 'w')};
    std::mt19937 random(20240601);
    TempDir dir;
    for (int round = 0; round < 1000; ++round) {
        std::string file;
        int count = static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            file += pieces[random() % std::size(pieces)];
        }
        std::string path = dir.Write("mbox" + std::to_string(round), file);
        std::vector<MailMsg> expected = ReferenceScan(file);
        size_t bufferSize = kBufferSizes[1 + random() % 3];
        std::vector<MailMsg> got = Scan(path, bufferSize);
        ASSERT_EQ(Describe(got), Describe(expected)) << "round " << round;

        uint64_t total = 0;
        MailFileScanner scanner;
        ASSERT_TRUE(scanner.Open(path));
        ASSERT_TRUE(scanner.Scan());
        for (const MailMsg& msg : got) {
            total += msg.size;
            std::optional<std::string> text = scanner.ReadText(msg);
            ASSERT_TRUE(text.has_value()) << "round " << round;
            EXPECT_EQ(*text, file.substr(msg.offset, msg.size));
        }
        EXPECT_EQ(total, got.empty() ? 0 : file.size() - got[0].offset);
    }
}

TEST(MailFileScanner, RecordsTheIdentityOfWhatItScanned) {
    TempDir dir;
    std::string path = dir.Write("mbox", "From a\n\nbody\n");
    MailFileScanner scanner;
    ASSERT_TRUE(scanner.Open(path));
    ASSERT_TRUE(scanner.Scan());
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const FileIdentity& identity = scanner.ScannedIdentity();
    EXPECT_EQ(identity.size, 13u);
    EXPECT_EQ(identity.inode, st.st_ino);
    EXPECT_EQ(identity.device, st.st_dev);
    EXPECT_EQ(identity.mtimeSeconds, st.st_mtim.tv_sec);
    EXPECT_EQ(identity.mtimeNanoseconds, st.st_mtim.tv_nsec);
}

TEST(MailFileScanner, ReportsProgressEveryFewMegabytes) {
    TempDir dir;
    std::string path = dir.Write("mbox", "From a\n\n");
    ASSERT_EQ(::truncate(path.c_str(), 9 << 20), 0);
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    MailFileScanner scanner;
    ASSERT_TRUE(scanner.Open(path));
    ASSERT_TRUE(scanner.Scan([&](uint64_t done, uint64_t total) {
        calls.push_back({done, total});
        return true;
    }));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_pair(uint64_t{4 << 20}, uint64_t{9 << 20}));
    EXPECT_EQ(calls[1], std::make_pair(uint64_t{8 << 20}, uint64_t{9 << 20}));
}

TEST(MailFileScanner, RefusesWhatIsNotARegularFile) {
    TempDir dir;
    std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {dir.Path(), fifo, dir.File("missing")}) {
        MailFileScanner scanner;
        EXPECT_FALSE(scanner.Open(path)) << path;
        EXPECT_FALSE(scanner.IsOpen());
        EXPECT_EQ(scanner.Scan(), nullptr);
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif

// A 100 MB line is read through the same small buffer: the scan runs with an address-space
// limit far below the line's size (not under the sanitizer, which reserves address space).
TEST(MailFileScanner, A100MegabyteLineNeedsNoMoreMemory) {
    TempDir dir;
    const uint64_t lineLength = 100u << 20;
    std::string path = dir.Write("mbox", "From a\nSubject: s");
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(17 + lineLength)), 0);
    std::ofstream(path, std::ios::binary | std::ios::app) << "\n\nFrom b\n\n";

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!kUnderSanitizer) {
            long pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            rlim_t limit = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (48u << 20);
            struct rlimit rl = {limit, limit};
            ::setrlimit(RLIMIT_AS, &rl);
        }
        MailFileScanner scanner;
        std::unique_ptr<MessageArray> array;
        bool ok = scanner.Open(path) && (array = scanner.Scan()) && array->messages.size() == 2 &&
                  array->messages[0].Subject() == "s" + std::string(1013, '\0') &&
                  array->messages[1].offset == 17 + lineLength + 2;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace

// What a scan read is compared by content later, whatever the buffers cut: lines that may
// start a message met at a buffer's end, the read-ahead thread's pieces, mail appended and read
// later. A byte changed anywhere is found from any offset at or before it.
TEST(MailFileScanner, AByteChangedSinceTheScanIsFoundWhereverTheBuffersCut) {
    std::string lf, crlf;
    for (int i = 0; i < 60; ++i) {
        const std::string body = i % 3 == 0 ? "Fromage\nF\n\n" + std::string(i * 7, 'x') + "\n"
                                            : "Fine\n\nbody " + std::to_string(i) + "\n";
        const std::string message = "From a@b Mon Jan  1 10:00:00 2024\nSubject: s" +
                                    std::to_string(i) + "\nFrom: f\n\n" + body;
        lf += message;
        for (char c : message) {
            crlf += c == '\n' ? "\r\n" : std::string(1, c);
        }
    }
    // Flips the byte at `at` in the file; false when the scanner did not see it.
    auto flipFound = [](MailFileScanner& scanner, const std::string& path, uint64_t at,
                        const std::vector<MailMsg>& messages) {
        std::string text = TempDir::Read(path);
        text[at] ^= 0x20;
        std::fstream(path, std::ios::in | std::ios::out | std::ios::binary) << text;
        size_t holder = 0;
        while (holder + 1 < messages.size() && messages[holder + 1].offset <= at) {
            ++holder;
        }
        const bool found = !scanner.StillAsScannedFrom(0) && !scanner.StillAsScannedFrom(at) &&
                           (messages.empty() || messages[holder].offset > at ||
                            !scanner.StillAsScanned(messages, holder));
        text[at] ^= 0x20;
        std::fstream(path, std::ios::in | std::ios::out | std::ios::binary) << text;
        return found && scanner.StillAsScannedFrom(0);
    };
    const std::string cases[] = {lf, "Text before the first message\n" + lf, crlf};
    for (const std::string& text : cases) {
        for (size_t bufferSize : {1, 2, 3, 5, 17, 64, 4096}) {
            SCOPED_TRACE("buffer " + std::to_string(bufferSize));
            TempDir dir;
            const std::string path = dir.Write("mbox", text);
            MailFileScanner scanner;
            scanner.SetBufferSize(bufferSize);
            ASSERT_TRUE(scanner.Open(path));
            std::unique_ptr<MessageArray> array = scanner.Scan();
            ASSERT_TRUE(array);
            ASSERT_EQ(array->messages.size(), 60u);
            EXPECT_TRUE(scanner.StillAsScannedFrom(0));
            for (uint64_t at :
                 {size_t{0}, bufferSize - 1, bufferSize, text.size() / 2, text.size() - 1}) {
                SCOPED_TRACE("byte " + std::to_string(at));
                EXPECT_TRUE(flipFound(scanner, path, at, array->messages));
            }
        }
    }
    // Appended later, after a last line without its end: the line end and the new mail too.
    TempDir dir;
    const std::string path = dir.Write("mbox", lf.substr(0, lf.size() - 1));
    MailFileScanner scanner;
    scanner.SetBufferSize(64);
    ASSERT_TRUE(scanner.Open(path));
    std::unique_ptr<MessageArray> array = scanner.Scan();
    ASSERT_TRUE(array);
    std::ofstream(path, std::ios::app | std::ios::binary) << "\n" + lf;
    ASSERT_TRUE(scanner.ScanAppended(lf.size(), array->messages));
    ASSERT_EQ(array->messages.size(), 120u);
    EXPECT_TRUE(scanner.StillAsScannedFrom(0));
    for (uint64_t at : {lf.size() - 1, lf.size() + 1, 2 * lf.size() - 1}) {
        SCOPED_TRACE("appended byte " + std::to_string(at));
        EXPECT_TRUE(flipFound(scanner, path, at, array->messages));
    }
}
