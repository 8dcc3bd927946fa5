// gencorpus [--size MiB] [--seed N] [--crlf] FILE: writes a made-up mbox mail file of about
// the given size (default 256 MiB). The same options always give the same bytes.
//
// The messages look like real mail: a few Received lines, the usual headers, some without a
// Status line, folded and very long header lines, body text with ">From " lines and now and
// then a line of several thousand characters, base64 attachments, and a few messages over
// 1 MB. Bodies average about 9 KB, so 1 GiB holds roughly 110,000 messages.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// A small, fully specified generator, so the corpus is the same with every library.
class Random {
  public:
    explicit Random(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t Next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1
    size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
    bool Percent(int p) { return Below(100) < static_cast<size_t>(p); }

  private:
    uint64_t m_state;
};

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

void Headers(Writer& out, Random& random, size_t number) {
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
    out.Line(std::string("From: ") + quote + Pick(random, kNames) + quote + " <" + from + ">");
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
    out.Line("Subject: " + (random.Percent(20) ? std::string("Re: ") : std::string()) +
             Words(random, 10 + random.Below(50)));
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
    std::fprintf(stderr, "usage: gencorpus [--size MiB] [--seed N] [--crlf] FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t sizeMiB = 256;
    uint64_t seed = 1;
    bool crlf = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            sizeMiB = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--crlf") == 0) {
            crlf = true;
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
            Headers(out, random, messages);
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
