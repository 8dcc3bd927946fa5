// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>

#include "listing/MessageOrder.h"
#include "listing/MessageSearch.h"

namespace tolva {

class MailFile;

// Makes the list's keys (sort keys, each column's whole order, the threads, the filter's texts)
// on a thread of its own while the user looks at the list, so the first sort, thread view and
// filter keystroke cost what later ones do. The keys are lent to the work and given back by
// Stop: they belong to one side at a time. The work reads the records' header texts and places,
// never their marks; the records must not be replaced or added to while it runs, so whoever
// does that stops it first.
class ListPreparation {
  public:
    struct Keys {
        MessageOrder order;
        ListFilter filter;
    };
    enum class Outcome { Made, Stopped, Failed };

    ListPreparation() = default;
    ListPreparation(const ListPreparation&) = delete;
    ListPreparation& operator=(const ListPreparation&) = delete;
    ~ListPreparation() { (void)Stop(); }

    // Whether keys already hold everything the work makes for count messages.
    static bool Complete(const Keys& keys, size_t count);

    // Lends keys to a work that goes on making them for the first count messages of file; ended
    // is called on the work's thread when it ends of itself (made, or the file unreadable).
    // A work still running is stopped first and its keys dropped.
    void Start(const MailFile& file, size_t count, Keys keys, std::function<void()> ended = {});
    // Stops the work (it stops between stretches of messages), waits for its thread and gives
    // the keys back with what it made; empty keys when none was running.
    Keys Stop();
    bool Running() const { return m_thread.joinable(); }
    // Whether the running work has ended of itself: Stop then only takes the keys.
    bool Ended() const { return m_ended.load(); }
    // How the work last stopped ended.
    Outcome LastOutcome() const { return m_outcome; }

  private:
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_ended = false;
    Keys m_keys;                           // the work's while it runs
    Outcome m_outcome = Outcome::Stopped;  // written by the work, read once it is joined
};

}  // namespace tolva
