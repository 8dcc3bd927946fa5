#include "outgoing/HeaderComposer.h"

#include <cstdio>
#include <cstdlib>

#include "outgoing/ComposeCore.h"
#include "settings/ProfileSettings.h"

namespace tolva::HeaderComposer {

namespace {

const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string Address(const ToEntry& entry) {
    return entry.host.empty() ? entry.user : entry.user + "@" + entry.host;
}

}  // namespace

std::string DateText(std::time_t time) {
    struct tm local = {};
    if (::localtime_r(&time, &local) == nullptr) {
        return {};
    }
    long offset = local.tm_gmtoff / 60;
    char sign = offset < 0 ? '-' : '+';
    offset = std::labs(offset);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %.2d %s %02d %02d:%02d:%02d %c%02ld%02ld",
                  kWeekdays[local.tm_wday % 7], local.tm_mday, kMonths[local.tm_mon % 12],
                  (local.tm_year % 100 + 100) % 100, local.tm_hour, local.tm_min, local.tm_sec,
                  sign, offset / 60, offset % 60);
    return text;
}

std::string HeaderBlock(int32_t sequenceNumber, const ToList& toList, std::time_t now) {
    const std::string hostName = ProfileSettings::ReadSetting("HostName");
    std::string block = "Date: " + DateText(now) + "\r\n";
    block += "Message-Id: <" + std::to_string(sequenceNumber) + "@" + hostName + ">\r\n";
    block += "From: " + ProfileSettings::ReadSetting("UserName") + "@" + hostName +
             ProfileSettings::ReadSetting("DomainName") + "\r\n";
    for (size_t i = 0; i < toList.Count(); ++i) {
        block += i == 0 ? "To: " : "\t";
        block += Address(toList.At(i));
        block += i + 1 < toList.Count() ? ",\r\n" : "\r\n";
    }
    block += "Reply-To: " + toList.replyTo + "\r\n";
    block += "Subject: " + toList.subject + "\r\n\r\n";
    return block;
}

size_t InsertHeader(ComposeCore& window, std::time_t now) {
    TextBuffer& text = window.Text();
    const size_t before = text.Length();
    text.SetSelection(0, 0);
    text.Insert(HeaderBlock(window.sequenceNumber, window.toList, now));
    // Measured in the buffer, which may hold the text in an encoding of its own.
    return text.Length() - before;
}

}  // namespace tolva::HeaderComposer
