// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "ScriptedPrompter.h"
#include "TempDir.h"
#include "outgoing/ComposeCore.h"
#include "platform/TextBuffer.h"
#include "settings/ProfileSettings.h"

namespace tolva::testing {

// A profile for the outgoing side (user amy on host pc) and an empty queue directory.
struct OutgoingProfile {
    TempProfile profile;
    TempDir dir;
    std::string queue = dir.File("queue");

    // base: where the queue and alias file go; the default temporary directory when empty.
    explicit OutgoingProfile(const std::string& base = {}) : dir(base) {
        ::mkdir(queue.c_str(), 0700);
        Set("UserName", "amy");
        Set("HostName", "pc");
        Set("DomainName", ".example.org");
        Set("MailQueue", queue);
        Set("AliasFile", dir.File("aliases"));
    }
    static void Set(const std::string& key, const std::string& value) {
        ProfileSettings::WriteSetting(key, value);
    }
    void WriteAliases(const std::string& contents) const { dir.Write("aliases", contents); }
    std::string Queued(const std::string& name) const { return TempDir::Read(queue + "/" + name); }
    // The names in the queue directory, sorted.
    std::vector<std::string> QueueFiles() const;
};

// Memory-backed when the machine has it: for tests that churn through thousands of queue
// files, whose removal from a real disk takes far longer than writing them.
std::string ScratchBase();

// A compose window without a window: a string for its text and a scripted prompter.
struct ComposeFixture {
    StringTextBuffer text;
    ScriptedPrompter prompter;
    ComposeCore window{text, prompter, &text};

    explicit ComposeFixture(const std::string& body = "Hello\r\n",
                            const std::vector<std::string>& to = {}) {
        text.Insert(body);
        for (const std::string& address : to) {
            window.toList.Add(ToEntry(address));
        }
    }
};

// Thursday, 10 December 1992, 17:53:42 UTC.
constexpr std::time_t kSendTime = 724010022;

// Sets TZ for the life of the object.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* tz);
    ~ScopedTimeZone();

  private:
    std::string m_previous;
    bool m_hadPrevious;
};

}  // namespace tolva::testing
