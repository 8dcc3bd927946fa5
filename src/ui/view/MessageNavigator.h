// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tolva {

class MailFile;
class MessageListModel;

// A message of the list a view window was opened from. The generation tells whether the list
// still holds the messages it held then: a Save or reopen renumbers them.
struct MessagePlace {
    size_t index = 0;
    uint64_t generation = 0;
};

// What a view window asks of the list it was opened from, so that reading can go on from
// message to message in the list's order without the view knowing the list.
class MessageNavigator {
  public:
    virtual ~MessageNavigator() = default;
    // The message step lines (1 or -1) from place in the list's order, the first unread one
    // when unreadOnly; nullopt at the end of the list or when the list was read again since.
    virtual std::optional<MessagePlace> Step(MessagePlace from, int step, bool unreadOnly) = 0;
    // The stored bytes of the message at place, which is marked read; nullopt when it cannot
    // be read.
    virtual std::optional<std::string> Open(MessagePlace place) = 0;
    // The subject the list shows for the message at place, decoded.
    virtual std::string Subject(MessagePlace place) = 0;
    // Marks the message at place deleted; false when the list was read again since.
    virtual bool Delete(MessagePlace place) = 0;
    // The stored bytes of the message at place, left unread (the preview marks it later).
    virtual std::optional<std::string> Peek(MessagePlace place) = 0;
    // Marks the message at place read (nothing when the list was read again since); false
    // when the list cannot take the change now (long work on the file under way): try later.
    virtual bool MarkRead(MessagePlace place) = 0;
};

// The list's visible order: the line step lines from message index, or nullopt past either
// end. The list window supplies it; by default it is file order.
using ListOrder = std::function<std::optional<size_t>(size_t index, int step)>;

// The main window's navigator: the records of its mail file in the order its list shows.
class ListNavigator : public MessageNavigator {
  public:
    ListNavigator(MailFile& mailFile, MessageListModel& model);

    // The list was filled anew: every place handed out before is stale.
    void ListRefilled() { ++m_generation; }
    MessagePlace PlaceOf(size_t index) const { return {index, m_generation}; }
    void SetOrder(ListOrder order) { m_order = std::move(order); }
    // Told of each message a view window goes on to, so the list can select it.
    void SetOnOpen(std::function<void(size_t index)> onOpen) { m_onOpen = std::move(onOpen); }
    // Answers whether the records may not be changed now (a command or long work under way).
    void SetBusy(std::function<bool()> busy) { m_busy = std::move(busy); }

    std::optional<MessagePlace> Step(MessagePlace from, int step, bool unreadOnly) override;
    std::optional<std::string> Open(MessagePlace place) override;
    std::string Subject(MessagePlace place) override;
    bool Delete(MessagePlace place) override;
    std::optional<std::string> Peek(MessagePlace place) override;
    bool MarkRead(MessagePlace place) override;

  private:
    bool IsCurrent(MessagePlace place) const;

    MailFile& m_mailFile;
    MessageListModel& m_model;
    ListOrder m_order;
    std::function<void(size_t)> m_onOpen;
    std::function<bool()> m_busy;
    uint64_t m_generation = 0;
};

}  // namespace tolva
