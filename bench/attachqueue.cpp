// SPDX-License-Identifier: GPL-3.0-or-later
// attachqueue FILE: queues a short message to bob@x.example with FILE attached, as Send! does,
// in the queue of the profile ($TOLVAMAIL_HOME); for measuring the memory that takes.
#include <sys/stat.h>

#include <cstdio>

#include "ScriptedPrompter.h"
#include "outgoing/ComposeCore.h"
#include "platform/TextBuffer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: attachqueue FILE\n");
        return 2;
    }
    struct stat info {};
    if (::stat(argv[1], &info) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    tolva::StringTextBuffer text;
    text.Insert("The report is attached.\r\n");
    tolva::ScriptedPrompter prompter;
    tolva::ComposeCore window(text, prompter);
    window.toList.Add(tolva::ToEntry("bob@x.example"));
    window.toList.subject = "Report";
    window.attachments.push_back({argv[1],
                                  "report.bin",
                                  "application/octet-stream",
                                  static_cast<uint64_t>(info.st_size),
                                  {},
                                  {}});
    return window.Send() ? 0 : 1;
}
