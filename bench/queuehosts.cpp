// SPDX-License-Identifier: GPL-3.0-or-later
// queuehosts N: queues one short message to N addresses on N hosts, as Send! does, in the
// queue of the profile ($TOLVAMAIL_HOME), and prints the seconds it took.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ScriptedPrompter.h"
#include "outgoing/ComposeCore.h"
#include "platform/TextBuffer.h"

int main(int argc, char** argv) {
    const int hosts = argc > 1 ? std::atoi(argv[1]) : 2000;
    tolva::StringTextBuffer text;
    text.Insert("To everyone on the list.\r\n");
    tolva::ScriptedPrompter prompter;
    tolva::ComposeCore window(text, prompter);
    for (int i = 0; i < hosts; ++i) {
        window.toList.Add(
            tolva::ToEntry("user" + std::to_string(i) + "@host" + std::to_string(i) + ".example"));
    }
    window.toList.subject = "News";
    const auto start = std::chrono::steady_clock::now();
    const bool sent = window.Send();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.3f\n", took.count());
    return sent ? 0 : 1;
}
