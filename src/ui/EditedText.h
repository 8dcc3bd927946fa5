// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <string>

namespace tolva {

// What to store for the text of a one-line edit that was filled from stored bytes: those very
// bytes while the text is unchanged (so an untouched Latin-1 value stays Latin-1), else the
// text as UTF-8, a typed NUL symbol included.
std::string EditedBytes(const QString& text, const std::string& shownFrom);

}  // namespace tolva
