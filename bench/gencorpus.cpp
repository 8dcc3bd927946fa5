// SPDX-License-Identifier: GPL-3.0-or-later
// gencorpus [--size MiB] [--seed N] [--crlf] FILE: writes a made-up mbox mail file of about
// the given size (default 256 MiB). The same options always give the same bytes.
//
// The messages look like real mail: a few Received lines, the usual headers, some without a
// Status line, folded and very long header lines, body text with ">From " lines and now and
// then a line of several thousand characters, base64 attachments, and a few messages over
// 1 MB. Bodies average about 9 KB, so 1 GiB holds roughly 110,000 messages. With --encoded
// every sender name and subject is written as RFC 2047 encoded words (UTF-8, Q and B), the
// worst case for a list that decodes them; the rest of the file is the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "SeededRandom.h"

namespace {

using Random = tolva::testing::SeededRandom;

const char* const kWords[] = {
    "the",     "mail",    "server",  "and",      "of",       "to",       "a",       "in",
    "meeting", "report",  "is",      "that",     "for",      "it",       "with",    "as",
    "was",     "on",      "please",  "find",     "attached", "thanks",   "regards", "project",
    "budget",  "we",      "should",  "from",     "next",     "week",     "about",   "release",
    "build",   "failed",  "again",   "could",    "you",      "look",     "at",      "this",
    "queue",   "network", "printer", "schedule", "lunch",    "tomorrow", "From",    "update",
};
const char* const kUsers[] = {"amy", "bob", "carol", "dave", "erin", "frank", "grace", "heidi"};
const char* const kNames[] = {"Amy Adams", "Bob Brown", "Carol Chen", "Dave Dorn",
                              "Erin Ek",   "Frank Fox", "Grace Gray", "Heidi Holm"};
const char* const kHosts[] = {"example.org", "mail.example.com", "uni.example.edu", "pc1.lan"};
const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

template <size_t N>
const char* Pick(Random& random, const char* const (&list)[N]) {
    return list[random.Below(N)];
}

class Writer {
  public:
    Writer(std::FILE* out, bool crlf) : m_out(out), m_crlf(crlf) {}
    ~Writer() { Flush(); }
    void Line(std::string_view text) {
        m_buffer.append(text);
        m_buffer.append(m_crlf ? "\r\n" : "\n");
        m_written += text.size() + (m_crlf ? 2 : 1);
        if (m_buffer.size() >= (1 << 20)) {
            Flush();
        }
    }
    uint64_t Written() const { return m_written; }
    bool Flush() {
        bool ok = std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_out) == m_buffer.size();
        m_buffer.clear();
        return ok;
    }

  private:
    std::FILE* m_out;
    bool m_crlf;
    std::string m_buffer;
    uint64_t m_written = 0;
};

std::string Date(Random& random) {
    char text[64];
    std::snprintf(text, sizeof text, "%s, %zu %s 2024 %02zu:%02zu:%02zu +0%zu00",
                  Pick(random, kDays), 1 + random.Below(28), Pick(random, kMonths),
                  random.Below(24), random.Below(60), random.Below(60), random.Below(3));
    return text;
}

std::string Address(Random& random) {
    return std::string(Pick(random, kUsers)) + "@" + Pick(random, kHosts);
}

std::string Words(Random& random, size_t length) {
    std::string text;
    while (text.size() < length) {
        if (!text.empty()) {
            text += ' ';
        }
        text += Pick(random, kWords);
    }
    return text;
}

std::string Base64(std::string_view bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = 0;
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        for (size_t j = 0; j < 3; ++j) {
            group = group << 8 | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
        }
        for (size_t j = 0; j < 4; ++j) {
            text += j <= n ? kBase64[(group >> (18 - 6 * j)) & 63] : '=';
        }
    }
    return text;
}

// A name as one Q-encoded UTF-8 word, with a u-umlaut ahead of it.
std::string QEncodedName(std::string_view name) {
    std::string word = "=?UTF-8?Q?=C3=9C";
    for (char c : name) {
        word += c == ' ' ? '_' : c;
    }
    return word + "?=";
}

// A subject as B-encoded UTF-8 words of at most 45 bytes each, folded as mailers do.
std::string BEncodedSubject(const std::string& subject) {
    const std::string text = "\xc3\x9c" + subject;
    std::string words;
    for (size_t i = 0; i < text.size(); i += 45) {
        size_t n = std::min<size_t>(45, text.size() - i);
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) {
            --n;  // never split a character between words
        }
        words += (words.empty() ? "" : " ") + std::string("=?UTF-8?B?") +
                 Base64(std::string_view(text).substr(i, n)) + "?=";
        i -= 45 - n;
    }
    return words;
}

void Headers(Writer& out, Random& random, size_t number, bool encoded) {
    std::string from = Address(random);
    out.Line("From " + from + " " + Pick(random, kDays) + " " + Pick(random, kMonths) + " " +
             std::to_string(1 + random.Below(28)) + " 10:00:00 2024");
    for (size_t i = 0, n = 1 + random.Below(4); i < n; ++i) {
        out.Line(std::string("Received: from ") + Pick(random, kHosts) + " by " +
                 Pick(random, kHosts) + " with SMTP id " + std::to_string(random.Next() % 1000000));
        out.Line("\tfor <" + Address(random) + ">; " + Date(random));
    }
    out.Line("Date: " + Date(random));
    const char* quote = random.Percent(70) ? "\"" : "";
    const char* name = Pick(random, kNames);
    out.Line("From: " + (encoded ? QEncodedName(name) : quote + std::string(name) + quote) + " <" +
             from + ">");
    out.Line("To: " + Address(random));
    if (random.Percent(30)) {
        out.Line("Cc: " + Address(random) + ", " + Address(random));
    }
    if (random.Percent(10)) {
        out.Line("Reply-To: " + Address(random));
    }
    if (random.Percent(3)) {  // a very long header line
        std::string references = "References:";
        for (size_t i = 0, n = 20 + random.Below(60); i < n; ++i) {
            references += " <" + std::to_string(random.Next()) + "@" + Pick(random, kHosts) + ">";
        }
        out.Line(references);
    }
    out.Line("Message-Id: <" + std::to_string(number) + "." + std::to_string(random.Next()) + "@" +
             Pick(random, kHosts) + ">");
    // Drawn in the order the generator always drew them, so the files stay the same.
    const std::string subject = Words(random, 10 + random.Below(50));
    const std::string re = random.Percent(20) ? "Re: " : "";
    out.Line("Subject: " + re + (encoded ? BEncodedSubject(subject) : subject));
    out.Line("MIME-Version: 1.0");
    out.Line("Content-Type: text/plain; charset=us-ascii");
    int status = static_cast<int>(random.Below(100));
    if (status < 50) {
        out.Line("Status: RO");
    } else if (status < 75) {
        out.Line("Status: O");
    }  // else no Status line, as delivered
}

void Base64Lines(Writer& out, Random& random, size_t bytes) {
    std::string line(76, 'A');
    for (size_t done = 0; done < bytes; done += 77) {
        for (char& c : line) {
            c = kBase64[random.Below(64)];
        }
        out.Line(line);
    }
}

void Body(Writer& out, Random& random) {
    // Mostly short mail, some longer, now and then an attachment, rarely a huge one.
    size_t size = 500 + random.Below(6000);
    if (random.Percent(10)) {
        size = 10000 + random.Below(60000);
    }
    bool huge = random.Below(2000) == 0;
    size_t text = size;
    while (text > 0) {
        std::string line;
        int kind = static_cast<int>(random.Below(1000));
        if (kind < 60) {
            line = "";
        } else if (kind < 63) {
            line = ">From " + Words(random, 40);  // quoted by the delivering agent
        } else if (kind < 65) {
            line = Words(random, 2000 + random.Below(4000));  // an unwrapped paragraph
        } else if (kind < 120) {
            line = "> " + Words(random, 30 + random.Below(40));
        } else {
            line = Words(random, 20 + random.Below(56));
        }
        if (line.starts_with("From ")) {
            line.insert(0, ">");  // as the delivering agent quotes it
        }
        text -= std::min(text, line.size() + 1);
        out.Line(line);
    }
    if (random.Percent(3) || huge) {
        out.Line("");
        out.Line("--boundary");
        out.Line("Content-Transfer-Encoding: base64");
        out.Line("");
        Base64Lines(out, random, huge ? (1 << 20) + random.Below(1 << 20) : random.Below(40000));
    }
    out.Line("");
}

int Usage() {
    std::fprintf(stderr, "usage: gencorpus [--size MiB] [--seed N] [--crlf] [--encoded] FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t sizeMiB = 256;
    uint64_t seed = 1;
    bool crlf = false;
    bool encoded = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            sizeMiB = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--crlf") == 0) {
            crlf = true;
        } else if (std::strcmp(argv[i], "--encoded") == 0) {
            encoded = true;
        } else if (argv[i][0] != '-' && path == nullptr) {
            path = argv[i];
        } else {
            return Usage();
        }
    }
    if (path == nullptr || sizeMiB == 0) {
        return Usage();
    }
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::perror(path);
        return 1;
    }
    Random random(seed);
    size_t messages = 0;
    {
        Writer out(file, crlf);
        while (out.Written() < (sizeMiB << 20)) {
            Headers(out, random, messages, encoded);
            out.Line("");
            Body(out, random);
            ++messages;
        }
    }
    if (std::fclose(file) != 0) {
        std::perror(path);
        return 1;
    }
    std::fprintf(stderr, "%s: %zu messages\n", path, messages);
    return 0;
}
