// SPDX-License-Identifier: GPL-3.0-or-later
#include "ThreadedMailbox.h"

#include "mailstore/MailFile.h"

namespace tolva {

// Every field depends on n alone, except the date's minute, which also depends on count. So the
// same count and firstNumber always give the same text.
std::string ThreadedMailbox(size_t count, size_t firstNumber) {
    static const char* const kSenders[] = {
        "Ann Example <ann@example.org>",
        "\"Bo, B.\" <bo@example.org>",
        "=?utf-8?q?J=C3=B6rg?= <jorg@example.org>",
        "carl@example.org",
        "ANN EXAMPLE <ann2@example.org>",
        "Dee <dee@example.org>",
        "=?iso-8859-1?q?=C9mile?= <emile@example.org>",
    };
    static const char* const kTopics[] = {
        "budget", "Lunch", "[list] release plan", "budget ", "=?utf-8?b?w6R0aGVy?=", "",
        "zebra",  "Alpha"};
    std::string mbox;
    for (size_t n = firstNumber; n < firstNumber + count; ++n) {
        const std::string id = "m" + std::to_string(n) + "@gen";
        // Replies start at n 11 and skip multiples of 3.
        const bool reply = n % 3 != 0 && n > 10;
        // The parent is 1 to 9 below n. For n 11, 11*31 % 9 is 8, so the parent is 2. Because n >
        // 10 for replies, parent never wraps below 0.
        const size_t parent = n - 1 - (n * 31) % 9;
        // The sender index mixes n and n/7 over the 7 senders. For n 14, (70 + 2) % 7 picks index
        // 2.
        std::string headers = "From: " + std::string(kSenders[(n * 5 + n / 7) % 7]) + "\n";
        // Many equal dates, some missing or unreadable.
        if (n % 97 == 5) {
            // n % 97 == 5 gives an unreadable date, and n % 89 == 3 gives none at all.
            headers += "Date: some day\n";
        } else if (n % 89 != 3) {
            // Hours fall in 10..19 and minutes in 10..59, so many messages share a date. For n 1
            // and count 10, 7919 % 60 is 59, and 59 / 3 is 19, giving 10:29:00.
            const size_t minute = (n * 7919) % (count + 50) / 3;
            headers += "Date: Mon, 1 Jan 2024 " + std::to_string(10 + minute / 600 % 10) + ":" +
                       std::to_string(10 + minute % 50) + ":00 +0000\n";
        }
        // The topic changes every 5 numbers, and the n % 23 suffix repeats. For n 12, index 2
        // gives "[list] release plan 12".
        std::string subject = kTopics[(n / 5) % 8];
        subject += " " + std::to_string(n % 23);
        // n % 53 == 7 gets a subject folded onto a continuation line that starts with a space.
        if (n % 53 == 7) {
            headers += "Subject: " + std::string(reply ? "Re: " : "") +
                       "A long subject of\n part " + std::to_string(n % 5) + "\n";
        } else {
            // Reply prefixes alternate: "Re: " for odd n and "AW: " for even n.
            headers +=
                "Subject: " + std::string(reply ? (n % 2 ? "Re: " : "AW: ") : "") + subject + "\n";
        }
        // Every 401st message is a copy of an earlier one's id.
        headers +=
            "Message-ID: <" + (n % 401 == 400 ? "m" + std::to_string(n - 17) + "@gen" : id) + ">\n";
        if (reply) {
            // In-Reply-To names the parent picked above, which is always an earlier number.
            headers += "In-Reply-To: <m" + std::to_string(parent) + "@gen>\n";
            if (n % 4 == 0) {
                // References names an id found in no message first, then the parent.
                headers += "References: <gone" + std::to_string(n) + "@gen> <m" +
                           std::to_string(parent) + "@gen>\n";
            }
        }
        // Each message is the separator line, the headers, a blank line, a body line and a
        // trailing blank line.
        mbox += "From gen@example.org Mon Jan  1 00:00:00 2024\n" + headers + "\nBody " +
                std::to_string(n) + "\n\n";
    }
    return mbox;
}

// The filter results come first, because arrangements use filtered[0] (needle "b") and filtered[1]
// (needle "budget").
ListKeysPicture PictureOf(const MailFile& file, MessageOrder& order, ListFilter& filter) {
    ListKeysPicture picture;
    const auto text = [](const Arrangement& rows) {
        std::string out;
        for (size_t r = 0; r < rows.messages.size(); ++r) {
            out += std::to_string(rows.messages[r]);
            // Without depths each row is its number alone; with depths it is number/depth, such as
            // "4/1 ".
            out += rows.depths.empty() ? " " : "/" + std::to_string(rows.depths[r]) + " ";
        }
        return out;
    };
    for (const char* needle : {"b", "budget", "jörg", "zz"}) {
        picture.filtered.push_back(filter.Matches(file, needle));
    }
    // Each plain column, both ways, is arranged over all messages and then over those matching
    // "b".
    for (SortColumn column : {SortColumn::Number, SortColumn::Date, SortColumn::Sender,
                              SortColumn::Subject, SortColumn::Size}) {
        for (bool descending : {false, true}) {
            picture.arrangements.push_back(
                text(order.Arrange(file, {.column = column, .descending = descending})));
            picture.arrangements.push_back(text(order.Arrange(
                file, {.column = column, .descending = descending}, &picture.filtered[0])));
        }
    }
    // Thread fields are read only when order lacks them for this count. An order that already
    // holds them is used as it stands.
    if (!order.HasThreadFields(file.Count())) {
        order.ReadThreadFields(file);
    }
    for (SortColumn column :
         {SortColumn::Number, SortColumn::Date, SortColumn::Sender, SortColumn::Subject}) {
        for (bool descending : {false, true}) {
            picture.arrangements.push_back(text(order.Arrange(
                file, {.column = column, .descending = descending, .threads = true})));
        }
    }
    picture.arrangements.push_back(text(order.Arrange(
        file, {.column = SortColumn::Subject, .threads = true}, &picture.filtered[1])));
    // Duplicates and folded subjects are read after the threaded arrangements.
    picture.duplicates = order.Duplicates();
    for (size_t i = 0; i < file.Count(); ++i) {
        const std::string* folded = order.FoldedSubject(i);
        // "-" stands for a message with no folded subject.
        picture.foldedSubjects.push_back(folded == nullptr ? "-" : *folded);
    }
    return picture;
}

}  // namespace tolva
