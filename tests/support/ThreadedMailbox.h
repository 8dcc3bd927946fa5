// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "listing/MessageOrder.h"
#include "listing/MessageSearch.h"

namespace tolva {

class MailFile;

// A mail file of count messages that gives the list's keys work: senders and subjects repeat
// (ties go by date, then number), some encoded, some subjects folded; replies, references to
// messages not in the file, copies of a Message-Id, equal, missing and unreadable dates.
std::string ThreadedMailbox(size_t count, size_t firstNumber = 0);

// Every arrangement the list offers (each column both ways, threads by each column) and the
// filter for a few texts, as text, to compare keys made one way with keys made another.
struct ListKeysPicture {
    std::vector<std::string> arrangements;
    std::vector<std::vector<char>> filtered;
    std::vector<char> duplicates;
    std::vector<std::string> foldedSubjects;

    bool operator==(const ListKeysPicture&) const = default;
};
// Reads the threading fields when order has not, as the thread view does.
ListKeysPicture PictureOf(const MailFile& file, MessageOrder& order, ListFilter& filter);

}  // namespace tolva
