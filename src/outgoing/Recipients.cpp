// SPDX-License-Identifier: GPL-3.0-or-later
#include "outgoing/Recipients.h"

#include "outgoing/AsciiText.h"

namespace tolva {

namespace {

// Strips IsWhiteSpace bytes from both ends without copying; an all-blank text gives an empty view.
std::string_view TrimWhiteSpace(std::string_view text) {
    while (!text.empty() && IsWhiteSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsWhiteSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Where a byte stands: outside any quote or comment, inside a quoted string with its quotes, or
// inside a comment with its parentheses.
enum class Where { Plain, Quoted, Comment };

// Walks a recipient text the way mail headers read it and calls visit(i, where) for every
// byte: a quoted string runs to its closing quote, a comment to its matching ")" (comments
// nest), and in both a backslash takes the next byte with it.
template <typename Visit>
void Walk(std::string_view text, Visit visit) {
    // quoted holds from an opening to a closing quote; depth counts open parentheses, so "a (b (c)
    // d) e" goes 1, 2, 1, 0 and only " e" is Plain again.
    bool quoted = false;
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        Where where = Where::Plain;
        // Depth is tested first, so a quote inside a comment starts no string, while a "(" inside
        // quotes is quoted text and opens no comment.
        if (depth > 0 || (!quoted && c == '(')) {
            where = Where::Comment;
        } else if (quoted || c == '"') {
            where = Where::Quoted;
        }
        visit(i, where);
        if (where == Where::Plain) {
            continue;
        }
        // A backslash as the last byte takes nothing with it; an unclosed quote or comment keeps
        // every later byte inside it.
        if (c == '\\' && (quoted || depth > 0) && i + 1 < text.size()) {
            visit(++i, where);
        } else if (where == Where::Quoted) {
            const bool opening = !quoted;
            quoted = opening || c != '"';
        } else {
            depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        }
    }
}

}  // namespace

std::string_view FirstLine(std::string_view text) {
    return text.substr(0, text.find_first_of("\r\n"));
}

bool HoldsLineBreak(std::string_view text) {
    // The view of length 3 is needed: a plain "\r\n\0" literal would end at its NUL and leave that
    // byte out of the set.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::vector<std::string> SplitRecipients(std::string_view text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    bool inAngle = false;
    // Trims the bytes from start to end, keeps the piece if anything is left, and moves start past
    // the comma, so "a,,b" gives "a" and "b".
    auto take = [&](size_t end) {
        std::string_view piece = TrimWhiteSpace(text.substr(start, end - start));
        if (!piece.empty()) {
            pieces.emplace_back(piece);
        }
        start = end + 1;
    };
    Walk(text, [&](size_t i, Where where) {
        if (where != Where::Plain) {
            return;
        }
        // Only Plain bytes get here, so a comma in quotes, in a comment or between "<" and ">"
        // never splits.
        if (text[i] == '<') {
            inAngle = true;
        } else if (text[i] == '>') {
            inAngle = false;
        } else if (text[i] == ',' && !inAngle) {
            take(i);
        }
    });
    // The last piece has no comma after it; an empty text gives no pieces.
    take(text.size());
    return pieces;
}

std::string BareAddress(std::string_view recipient) {
    size_t open = std::string_view::npos;
    std::string kept;
    Walk(recipient, [&](size_t i, Where where) {
        if (where == Where::Plain && recipient[i] == '<' && open == std::string_view::npos) {
            open = i;
        }
        // kept gathers every byte outside comments, quoted ones too, for a recipient with no angle
        // brackets.
        if (where != Where::Comment) {
            kept.push_back(recipient[i]);
        }
    });
    if (open != std::string_view::npos) {
        std::string_view inside = recipient.substr(open + 1);
        // The address runs to the first ">" after open, or to the end when there is none: "Ann
        // <a@x" gives "a@x".
        return std::string(TrimWhiteSpace(inside.substr(0, inside.find('>'))));
    }
    return std::string(TrimWhiteSpace(kept));
}

std::string DisplayNameOf(std::string_view recipient) {
    size_t open = std::string_view::npos;
    std::string comment;
    bool inComment = false;
    // One walk finds the first "<" and copies the first run of comment bytes, parentheses
    // included; later comments are skipped because comment is no longer empty.
    Walk(recipient, [&](size_t i, Where where) {
        if (where == Where::Plain && recipient[i] == '<' && open == std::string_view::npos) {
            open = i;
        }
        // The first comment, without its parentheses.
        if (where == Where::Comment && (inComment || comment.empty())) {
            inComment = true;
            comment.push_back(recipient[i]);
        } else if (inComment) {
            inComment = false;
        }
    });
    std::string name;
    if (open != std::string_view::npos) {
        name = std::string(TrimWhiteSpace(recipient.substr(0, open)));
    } else if (comment.size() >= 2) {
        // Drops the first and last bytes, the parentheses of a closed comment: "(Ann)" gives
        // "Ann".
        name = std::string(TrimWhiteSpace(std::string_view(comment).substr(1, comment.size() - 2)));
    }
    // A name in quotes, from before "<" or from the comment, loses them, and each backslash keeps
    // only the byte after it; one just before the closing quote stays itself.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        std::string unquoted;
        for (size_t i = 1; i + 1 < name.size(); ++i) {
            if (name[i] == '\\' && i + 2 < name.size()) {
                ++i;
            }
            unquoted.push_back(name[i]);
        }
        name = unquoted;
    }
    return name;
}

bool IsAddress(std::string_view address) {
    if (address.empty() || address.front() == '@') {
        return false;
    }
    int atSigns = 0;
    for (char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        // A space or control byte, DEL or one of the listed specials refuses it; a second "@" is
        // refused after the loop, while a lone trailing "@" passes.
        if (byte <= ' ' || byte == 0x7f ||
            std::string_view("<>()\",;:\\").find(c) != std::string_view::npos) {
            return false;
        }
        atSigns += c == '@';
    }
    return atSigns <= 1;
}

RecipientsParse ParseRecipients(std::string_view text) {
    RecipientsParse parse;
    for (const std::string& piece : SplitRecipients(text)) {
        std::string address = BareAddress(piece);
        // One bad piece discards every address gathered so far, so the caller gets all addresses
        // or none plus the piece to show.
        if (!IsAddress(address)) {
            parse.addresses.clear();
            parse.refused = piece;
            return parse;
        }
        parse.addresses.push_back(std::move(address));
    }
    return parse;
}

}  // namespace tolva
