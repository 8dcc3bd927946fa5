// SPDX-License-Identifier: GPL-3.0-or-later
#include "outgoing/SentMailCopy.h"

#include <cstdio>

#include "settings/ProfileSettings.h"

namespace tolva::SentMailCopy {

namespace {

// Names for tm_wday 0 to 6 and tm_mon 0 to 11; the % 7 and % 12 below keep any index inside them.
const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "From amy@pc.example.org Thu Dec 10 17:53:42 1992", in local time.
std::string SeparatorLine(const std::string& sender, std::time_t now) {
    struct tm local = {};
    ::localtime_r(&now, &local);
    char date[48];
    // %2d pads a one-digit day with a space ("Dec  1"); the 48 bytes hold the 24 that a four-digit
    // year gives.
    std::snprintf(date, sizeof date, "%s %s %2d %02d:%02d:%02d %d", kWeekdays[local.tm_wday % 7],
                  kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec, local.tm_year + 1900);
    return "From " + sender + " " + date + "\n";
}

}  // namespace

std::string Path() {
    return ProfileSettings::ReadSetting("SentMailFile");
}

std::string AsMailFileMessage(std::string_view queuedText, const std::string& sender,
                              std::time_t now) {
    std::string message = SeparatorLine(sender, now);
    size_t pos = 0;
    while (pos < queuedText.size()) {
        // Each line is cut at LF with one CR before it dropped, so CR LF and LF texts both come
        // out LF ended; a text ending in LF adds no extra empty line.
        const size_t lf = queuedText.find('\n', pos);
        const size_t end = lf == std::string_view::npos ? queuedText.size() : lf;
        std::string_view line = queuedText.substr(pos, end - pos);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // A line that reads as a separator would split the copy in two.
        if (line.starts_with("From ")) {
            // Every line of the text is tested, headers too: "From me" becomes ">From me".
            message += '>';
        }
        message.append(line);
        message += '\n';
        pos = end + 1;
    }
    // The closing empty line parts this message from the next separator line.
    return message + "\n";
}

Result Append(const std::string& path, std::string_view message) {
    MailAppender appender;
    Result result;
    result.status = appender.Begin(path);
    if (result.status == MailAppender::Status::Ok) {
        // A failed append is cancelled and reported as WriteFailed whatever Cancel does; Error,
        // Refusal and RestoredOriginal are read in every case, a failed Begin too.
        if (appender.Append(message)) {
            result.status = appender.Finish();
        } else {
            appender.Cancel();
            result.status = MailAppender::Status::WriteFailed;
        }
    }
    result.error = appender.Error();
    result.refusal = appender.Refusal();
    result.restored = appender.RestoredOriginal();
    return result;
}

}  // namespace tolva::SentMailCopy
