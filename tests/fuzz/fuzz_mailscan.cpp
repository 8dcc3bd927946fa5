// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds any bytes to the mail file scanner as a file and checks what must always hold: the
// records match a plain byte-at-a-time reading, the sizes add up, every message text can be
// fetched and starts with its separator line, and list lines have their fixed shape.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ReferenceScan.h"
#include "mailstore/ListLine.h"
#include "mailstore/MailFileScanner.h"

using namespace tolva;

namespace {

#define CHECK(condition)                                                        \
    do {                                                                        \
        if (!(condition)) {                                                     \
            std::fprintf(stderr, "line %d: %s failed\n", __LINE__, #condition); \
            std::abort();                                                       \
        }                                                                       \
    } while (false)

// One file for the whole run, in a folder of its own, opened by its path as any mail file is.
struct Input {
    std::string path;
    int fd = -1;
};

const Input& TheInput() {
    static const Input input = [] {
        std::string folder = "/tmp/fuzz-mailscan-XXXXXX";
        CHECK(::mkdtemp(folder.data()) != nullptr);
        Input made{folder + "/mbox", -1};
        made.fd = ::open(made.path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        CHECK(made.fd >= 0);
        return made;
    }();
    return input;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = TheInput().path;
    const int fd = TheInput().fd;
    CHECK(::ftruncate(fd, 0) == 0);
    CHECK(size == 0 || ::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    std::string_view file(reinterpret_cast<const char*>(data), size);

    MailFileScanner scanner;
    // Small buffers put their edges everywhere; the first byte picks one.
    scanner.SetBufferSize(size == 0 ? 1 : 1 + data[0] % 67);
    CHECK(scanner.Open(path));
    std::unique_ptr<MessageArray> array = scanner.Scan();
    CHECK(array != nullptr);
    const std::vector<MailMsg>& messages = array->messages;

    std::vector<MailMsg> expected = ReferenceScan(file);
    CHECK(messages.size() == expected.size());
    uint64_t total = 0;
    for (size_t i = 0; i < messages.size(); ++i) {
        const MailMsg& msg = messages[i];
        CHECK(Describe(msg) == Describe(expected[i]));
        total += msg.size;
        std::optional<std::string> text = scanner.ReadText(msg);
        CHECK(text.has_value() && *text == file.substr(msg.offset, msg.size));
        CHECK(StartsWithSeparator(*text));
        CHECK(msg.statusOffset == 0 || msg.statusOffset < msg.size);
        std::string line = FormatListLine(msg, i);
        CHECK(line.size() == (i < 999 ? 86u : 85u + std::to_string(i + 1).size()));
        CHECK(DisplayName(msg.From()).size() <= 99);
        AngleAddress(msg.ReplyTo());
    }
    CHECK(total == (messages.empty() ? 0 : size - messages[0].offset));
    return 0;
}
