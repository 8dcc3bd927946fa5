// SPDX-License-Identifier: GPL-3.0-or-later
// mailscan FILE: scans a mail file as the program does and prints one line per message:
// "offset size statusOffset<TAB>list line".
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "mailstore/ListLine.h"
#include "mailstore/MailFile.h"
#include "platform/File.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mailscan FILE\n");
        return 2;
    }
    tolva::MailFile mailFile;
    if (!mailFile.Open(argv[1])) {
        // A zero error prints only the file name, with no reason appended.
        int error = tolva::LastError();
        std::fprintf(stderr, "mailscan: cannot open %s%s%s\n", argv[1], error ? ": " : "",
                     error ? std::strerror(error) : "");
        return 1;
    }
    // setvbuf must be called before anything is written to stdout. The buffer is static because it
    // has to stay valid until stdout is flushed at exit, after main returns.
    static char outBuffer[1 << 16];
    std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
    std::string line;
    for (size_t i = 0; i < mailFile.Count(); ++i) {
        const tolva::MailMsg& msg = mailFile.MessageAt(i);
        line = std::to_string(msg.offset);
        line += ' ';
        line += std::to_string(msg.size);
        line += ' ';
        line += std::to_string(msg.statusOffset);
        line += '\t';
        line += tolva::FormatListLine(msg, i);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    // A failed final flush shows that some output was lost, so the exit status becomes 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
