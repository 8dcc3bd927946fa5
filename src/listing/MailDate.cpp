// SPDX-License-Identifier: GPL-3.0-or-later
#include "listing/MailDate.h"

#include <array>
#include <cctype>

namespace tolva {

namespace {

class Reader {
  public:
    explicit Reader(std::string_view text) : m_text(text) {}
    // Commas count as blanks, so "Tue, 3 Jun" reads as a day name followed by a day.
    void SkipSpace() {
        while (m_pos < m_text.size() &&
               (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == ',')) {
            ++m_pos;
        }
    }
    // Reads at most maxDigits digits, so a year written "20241" gives 2024 and leaves the 1
    // unread. The result is nullopt when no digit follows the blanks.
    std::optional<int> Number(size_t maxDigits) {
        SkipSpace();
        size_t digits = 0;
        int value = 0;
        while (m_pos < m_text.size() && digits < maxDigits &&
               std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) {
            value = value * 10 + (m_text[m_pos++] - '0');
            ++digits;
        }
        return digits == 0 ? std::nullopt : std::optional<int>(value);
    }
    std::string_view Word() {
        SkipSpace();
        const size_t start = m_pos;
        // The word is empty when no letter follows the blanks. MonthOf then finds no month, and
        // NamedZoneMinutes gives 0.
        while (m_pos < m_text.size() && std::isalpha(static_cast<unsigned char>(m_text[m_pos]))) {
            ++m_pos;
        }
        return m_text.substr(start, m_pos - start);
    }
    // Take skips no blanks, so the colon must follow the hour's digits directly.
    bool Take(char c) {
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    char Peek() {
        SkipSpace();
        return m_pos < m_text.size() ? m_text[m_pos] : '\0';
    }

  private:
    std::string_view m_text;
    size_t m_pos = 0;
};

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) {
            return false;
        }
    }
    return true;
}

std::optional<int> MonthOf(std::string_view word) {
    static constexpr std::array<std::string_view, 12> kMonths = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    for (size_t i = 0; i < kMonths.size(); ++i) {
        // Only the first three letters are compared, so "June" and "Jun" both give 6. A word
        // shorter than three letters matches no month.
        if (word.size() >= 3 && SameLetters(word.substr(0, 3), kMonths[i])) {
            return static_cast<int>(i) + 1;
        }
    }
    return std::nullopt;
}

// Minutes east of UTC of a named zone; 0 for UT, GMT, Z and unknown names.
int NamedZoneMinutes(std::string_view zone) {
    struct Named {
        std::string_view name;
        int hours;
    };
    static constexpr Named kZones[] = {{"est", -5}, {"edt", -4}, {"cst", -6}, {"cdt", -5},
                                       {"mst", -7}, {"mdt", -6}, {"pst", -8}, {"pdt", -7}};
    for (const Named& named : kZones) {
        if (SameLetters(zone, named.name)) {
            return named.hours * 60;
        }
    }
    return 0;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Moving January and February into the year before makes the counted year start in March, so
    // the leap day falls at its end. Example, 1970-01-01: y is 1969, era 4, yoe 369, doy 306, doe
    // 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

std::optional<int64_t> ParseMailDate(std::string_view text) {
    Reader reader(text);
    // The day name is optional and is skipped without being checked.
    if (std::isalpha(static_cast<unsigned char>(reader.Peek()))) {
        reader.Word();  // the day of the week
    }
    const std::optional<int> day = reader.Number(2);
    const std::optional<int> month = MonthOf(reader.Word());
    std::optional<int> year = reader.Number(4);
    const std::optional<int> hour = reader.Number(2);
    if (!day || !month || !year || !hour || !reader.Take(':')) {
        return std::nullopt;
    }
    const std::optional<int> minute = reader.Number(2);
    if (!minute) {
        return std::nullopt;
    }
    int second = 0;
    if (reader.Take(':')) {
        second = reader.Number(2).value_or(0);
    }
    // Two-digit years below 50 become 20xx, and 50 to 99 become 19xx. Three-digit years get 1900
    // added, so 124 becomes 2024.
    if (*year < 50) {
        *year += 2000;
    } else if (*year < 1000) {
        *year += 1900;
    }
    // A second of 60 is allowed, for a leap second. The month came from MonthOf, so it is already
    // 1 to 12.
    if (*day < 1 || *day > 31 || *hour > 23 || *minute > 59 || second > 60) {
        return std::nullopt;
    }
    int zoneMinutes = 0;
    const char sign = reader.Peek();
    if (sign == '+' || sign == '-') {
        reader.Take(sign);
        const std::optional<int> zone = reader.Number(4);
        if (zone) {
            // Example: "+0530" gives 5 * 60 + 30 = 330 minutes, and "-0800" gives -480.
            zoneMinutes = (*zone / 100) * 60 + *zone % 100;
            if (sign == '-') {
                zoneMinutes = -zoneMinutes;
            }
        }
    } else {
        // Without a sign, a zone name may follow; no name at all counts as UTC.
        zoneMinutes = NamedZoneMinutes(reader.Word());
    }
    const int64_t days =
        DaysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    // Subtracting the zone's offset turns local time into UTC: 12:00 at +0200 becomes 10:00 UTC.
    return days * 86400 + *hour * 3600 + *minute * 60 + second - zoneMinutes * 60;
}

}  // namespace tolva
