// SPDX-License-Identifier: GPL-3.0-or-later
// mailshow FILE N: prints message N (1-based) of a mail file as the view window shows it:
// decoded header lines, a blank line, the text, then one line per attachment, always UTF-8.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mailstore/MailFile.h"
#include "mime/MessageRendering.h"
#include "platform/File.h"
#include "ui/qt/HtmlText.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mailshow FILE N\n");
        return 2;
    }
    const char* path = argv[1];
    tolva::MailFile mailFile;
    if (!mailFile.Open(path)) {
        const int error = tolva::LastError();
        std::fprintf(stderr, "mailshow: cannot open %s%s%s\n", path, error ? ": " : "",
                     error ? std::strerror(error) : "");
        return 1;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long number = std::strtoull(argv[2], &end, 10);
    if (errno != 0 || *argv[2] == '\0' || *end != '\0' || argv[2][0] == '-' || number == 0 ||
        number > mailFile.Count()) {
        std::fprintf(stderr, "mailshow: %s has no message %s (it holds %zu)\n", path, argv[2],
                     mailFile.Count());
        return 1;
    }
    const std::optional<std::string> stored =
        mailFile.MessageText(mailFile.MessageAt(static_cast<size_t>(number - 1)));
    if (!stored) {
        std::fprintf(stderr, "mailshow: cannot read message %llu of %s\n", number, path);
        return 1;
    }
    const std::string text = tolva::RenderMessage(*stored, tolva::HtmlToPlainText).Text();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
