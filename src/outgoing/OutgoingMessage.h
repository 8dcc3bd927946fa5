// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "outgoing/MessageBody.h"

namespace tolva {

class File;

// The bytes of an outgoing message as pieces: texts as they go, and attached files that are
// read and base64-encoded only while the message is written, a slice at a time, so a large
// attachment is never held in memory whole.
class OutgoingMessage {
  public:
    // header: the whole header block with its empty line; body: the text as typed.
    OutgoingMessage(const std::string& header, const std::string& body,
                    const std::vector<Attachment>& attachments, const std::string& boundary);

    // Writes every piece to file; false when the file cannot be written (LastError) or an
    // attached file cannot be read (then failedAttachment names it).
    bool WriteTo(File& file);
    // The whole message in memory (for the copy kept in SentMailFile); false as WriteTo.
    bool Materialize(std::string& text);

    const std::string& FailedAttachment() const { return m_failedAttachment; }

  private:
    struct Piece {
        std::string text;
        std::string file;  // set: the base64 of this file's bytes
    };
    template <typename Sink>
    bool Emit(Sink sink);

    std::vector<Piece> m_pieces;
    std::string m_failedAttachment;
};

// A boundary that no text or base64 line can hold: "=_tolva_" and random hex.
std::string MakeBoundary();

}  // namespace tolva
