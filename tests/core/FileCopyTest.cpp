// SPDX-License-Identifier: GPL-3.0-or-later
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "TempDir.h"
#include "platform/File.h"

using namespace tolva;

TEST(FileCopy, CopiesRangesAndTellsAShortSourceFromAFullTarget) {
    TempDir dir;
    // Three MiB of 'x', with every 4096th byte set to a letter from its offset (4096 % 26 = 14
    // gives 'o'), so a range copied from the wrong place shows up in the comparisons below.
    std::string data(3 << 20, 'x');
    for (size_t i = 0; i < data.size(); i += 4096) {
        data[i] = static_cast<char>('a' + i % 26);
    }
    std::string source = dir.Write("source", data);
    File from = File::OpenRead(source);
    File to = File::CreateTruncate(dir.File("target"));
    ASSERT_EQ(to.CopyFrom(from, 10, 5), File::CopyStatus::Done);
    ASSERT_EQ(to.CopyFrom(from, 4096, data.size() - 4096), File::CopyStatus::Done);
    // Only two bytes remain past data.size() - 2, so a three-byte request ends early and reports
    // SourceShort rather than WriteFailed.
    EXPECT_EQ(to.CopyFrom(from, data.size() - 2, 3), File::CopyStatus::SourceShort);
    to.Close();
    std::string copied = TempDir::Read(dir.File("target"));
    EXPECT_EQ(copied.substr(0, 5), data.substr(10, 5));
    EXPECT_EQ(copied.substr(5, data.size() - 4096), data.substr(4096));

    // A target that may not grow past 1 MiB.
    int code = RunInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past 1 MiB fails with EFBIG instead of killing the child,
        // so copying all 3 MiB must say WriteFailed.
        struct rlimit limit = {1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        File small = File::CreateTruncate(dir.File("small"));
        return small.CopyFrom(from, 0, data.size()) == File::CopyStatus::WriteFailed &&
                       LastError() == EFBIG
                   ? 0
                   : 1;
    });
    EXPECT_EQ(code, 0);
}
