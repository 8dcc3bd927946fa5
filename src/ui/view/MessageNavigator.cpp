// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/view/MessageNavigator.h"

#include "listing/HeaderBlock.h"
#include "mailstore/MailFile.h"
#include "mime/ReadableHeader.h"
#include "ui/main/MessageListModel.h"

namespace tolva {

ListNavigator::ListNavigator(MailFile& mailFile, MessageListModel& model)
    : m_mailFile(mailFile), m_model(model) {
    // The default order is file order and moves one line whatever the size of step. Stepping back
    // from 0, or forward from Count()-1, gives nullopt.
    m_order = [this](size_t index, int step) -> std::optional<size_t> {
        if ((step < 0 && index == 0) || (step > 0 && index + 1 >= m_mailFile.Count())) {
            return std::nullopt;
        }
        return step < 0 ? index - 1 : index + 1;
    };
}

bool ListNavigator::IsCurrent(MessagePlace place) const {
    // A place is stale when its generation is old, when the file has no message array, or when its
    // index is past the count.
    return place.generation == m_generation && m_mailFile.HasArray() &&
           place.index < m_mailFile.Count();
}

std::optional<MessagePlace> ListNavigator::Step(MessagePlace from, int step, bool unreadOnly) {
    if (!IsCurrent(from)) {
        return std::nullopt;
    }
    std::optional<size_t> next = m_order(from.index, step);
    // With unreadOnly, read or deleted messages are skipped until one fits or the order runs out.
    while (next && unreadOnly) {
        const MailMsg& msg = m_mailFile.MessageAt(*next);
        if (!msg.isRead && !msg.isDeleted) {
            break;
        }
        next = m_order(*next, step);
    }
    // The place handed back carries the current generation.
    return next ? std::optional<MessagePlace>(PlaceOf(*next)) : std::nullopt;
}

std::optional<std::string> ListNavigator::Open(MessagePlace place) {
    if (!IsCurrent(place)) {
        return std::nullopt;
    }
    std::optional<std::string> text = m_mailFile.MessageText(m_mailFile.MessageAt(place.index));
    // The list redraws that row, and the callback lets the list select the message the view moved
    // to.
    m_model.LinesChanged(place.index, place.index);
    if (m_onOpen) {
        m_onOpen(place.index);
    }
    return text;
}

std::optional<std::string> ListNavigator::Peek(MessagePlace place) {
    // An untitled mail file has no path to read again from. The bytes are read afresh through a
    // reader opened on the path, given the identity of the scan.
    if (!IsCurrent(place) || m_mailFile.Path() == kUntitled) {
        return std::nullopt;
    }
    MessageBytesReader reader(m_mailFile.Path(), m_mailFile.ScannedIdentity());
    const std::optional<std::string_view> bytes = reader.Whole(m_mailFile.MessageAt(place.index));
    // The bytes are copied into a string of their own before the reader goes at the end of this
    // function.
    return bytes ? std::optional<std::string>(std::string(*bytes)) : std::nullopt;
}

bool ListNavigator::MarkRead(MessagePlace place) {
    // Busy is checked first, and false asks the caller to try again. A stale place returns true,
    // so a caller that is retrying stops.
    if (m_busy && m_busy()) {
        return false;
    }
    if (!IsCurrent(place)) {
        return true;
    }
    // A message already read is not written or redrawn.
    if (!m_mailFile.MessageAt(place.index).isRead) {
        m_mailFile.MarkRead(place.index);
        m_model.LinesChanged(place.index, place.index);
    }
    return true;
}

std::string ListNavigator::Subject(MessagePlace place) {
    return IsCurrent(place) ? ReadableSubject(m_mailFile.MessageAt(place.index).Subject()) : "";
}

bool ListNavigator::Delete(MessagePlace place) {
    // A stale place or a busy list refuses, and nothing is marked.
    if (!IsCurrent(place) || (m_busy && m_busy())) {
        return false;
    }
    m_mailFile.MarkDeleted(place.index);
    m_model.LinesChanged(place.index, place.index);
    return true;
}

}  // namespace tolva
