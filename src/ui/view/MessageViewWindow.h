// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTimer>
#include <memory>
#include <optional>
#include <string>

#include "mime/MessageRendering.h"
#include "ui/EditWindow.h"
#include "ui/view/MessageNavigator.h"

class QLabel;

namespace tolva {
class MessageHighlighter;
}

namespace tolva {

// A large message goes into the editor a part of this many bytes at a time: the first at
// once, the next when the user scrolls to the end (or all of it on request).
constexpr size_t kViewPart = 1 << 20;

// One message in a window of its own: its readable rendering, or with Source its stored text.
// It keeps a copy of the message and nothing else of the mail file, and closes without a
// question whatever was typed into it.
class MessageViewWindow : public EditWindow {
    Q_OBJECT
  public:
    MessageViewWindow();

    // Shows a message given by its stored bytes: readable, headers and text body decoded.
    void SetMessage(std::string storedBytes);
    bool ShowsSource() const { return m_showsSource; }
    // The list the message was opened from and its place there, for Next, Previous, Next
    // Unread and Delete. Without one those commands only say there is nothing to go to.
    void SetNavigator(std::weak_ptr<MessageNavigator> navigator, MessagePlace place);
    bool WrapsWords() const { return m_wrapsWords; }
    // The readable rendering.
    const RenderedMessage& Rendering() const { return m_rendering; }

    // Makes the window a pane of another (the preview beside a list): no menu bar of its own,
    // the text read-only, a small bar with Source and Save Attachment.
    void ShowAsPane();
    bool IsPane() const { return m_isPane; }
    // Shows the message at place without marking it read; marks it read after markReadMs
    // (never when negative). Empties the pane when it cannot be read.
    void Preview(std::weak_ptr<MessageNavigator> navigator, MessagePlace place, int markReadMs);
    // Shows nothing.
    void ClearMessage();
    // The message shown, while one is.
    std::optional<MessagePlace> Shown() const;

    // For tests: the size of the parts shown, before SetMessage.
    void SetPartSize(size_t bytes) { m_partSize = bytes; }
    // Adds about bytes more of a text not shown whole yet (all of it with SIZE_MAX).
    void ShowMore(size_t bytes);

    void Command(int id) override;
    bool HandlesCommand(int id) const override;
    bool CanClose() override { return true; }

    void CMViewSaveAs();
    void CMViewPrint();
    void CMViewPrintSetup();
    // Switches between the readable rendering and the stored bytes.
    void CMViewSource();
    // Writes the decoded bytes of an attachment the user picks to a file the user names.
    void CMSaveAttachment();
    // Long lines wrap at the window's width (the default) or run on.
    void CMViewWrap();
    // Every header field of the message, decoded, or the few main ones (the default).
    void CMViewAllHeaders();
    bool ShowsAllHeaders() const { return m_allHeaders; }
    // The next, previous or next unread message of the list, in the list's order.
    void CMViewNext();
    void CMViewPrevious();
    void CMViewNextUnread();
    // Marks this message deleted and goes on to the next.
    void CMViewDelete();
    // A reply to everyone this message went to; a forward of it, in the text or attached.
    void CMViewReplyAll();
    void CMViewForward();
    void CMViewForwardAttach();

  private:
    static CommandTable<MessageViewWindow> Commands();
    void ShowText();
    // The Source item is ticked while the stored text is shown.
    void TickSource();
    bool ShowMoreText() override;
    // Says how much of the text is not shown yet, while some is not.
    void ShowNote();
    // Shows the message step lines on in the list; false when there is none.
    bool GoOn(int step, bool unreadOnly);
    // Whether the window's text may be replaced: asks first when it was edited.
    bool MayReplaceText();
    // A short word in the status bar ("No next message").
    void Say(const QString& text);
    // Marks the previewed message read once the navigator may take the change.
    void MarkPreviewRead();

    std::shared_ptr<const std::string> m_stored;
    RenderedMessage m_rendering;
    bool m_showsSource = false;
    size_t m_partSize = kViewPart;
    size_t m_textSize = 0;
    QLabel* m_note;
    std::weak_ptr<MessageNavigator> m_navigator;
    MessagePlace m_place;
    bool m_wrapsWords = true;
    bool m_isPane = false;
    bool m_allHeaders = false;
    MessageHighlighter* m_highlighter;
    bool m_hasMessage = false;
    QTimer m_markRead;
};

}  // namespace tolva
