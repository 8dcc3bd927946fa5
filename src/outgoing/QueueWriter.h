#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace tolva {

class ComposeCore;

// Hands outgoing mail to the transport: one queue entry per destination host in the profile's
// MailQueue directory. Entry n is n.txt (the message) and n.wrk (host, sender, recipients),
// written while n.lck exists; the transport takes only entries without a lock file.
namespace QueueWriter {

// The name of a file in the queue directory, with every separator a "/".
std::string QueueFileName(const std::string& queueDirectory, const std::string& name);

// Creates n.lck; false when it exists already or cannot be made.
bool Lock(int32_t n);
bool Lock(const std::string& queueDirectory, int32_t n);
// Removes n.lck.
void Unlock(int32_t n);
void Unlock(const std::string& queueDirectory, int32_t n);

// Puts the header block at the start of the window's text, expands local aliases, groups the
// recipients by host and writes one entry per host. True when every entry was written. On
// failure the user has been told, the header block is taken out of the text again, and the
// failing entry has left nothing the transport could take.
bool QueueMessage(ComposeCore& window, std::time_t now = std::time(nullptr));

}  // namespace QueueWriter

}  // namespace tolva
