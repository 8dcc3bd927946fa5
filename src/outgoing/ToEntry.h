#pragma once

#include <string>
#include <string_view>

namespace tolva {

// One recipient, split at its first "@" into user and host. The address is the one between
// "<" and ">", or the text less its comments ("a@x (Ann)"); its parts keep their case.
class ToEntry {
  public:
    // A text without "@", or ending in "@", gets the profile's HostName as its host.
    explicit ToEntry(std::string_view text);

    // Two entries are never the same recipient slot, whatever they hold.
    bool operator==(const ToEntry&) const = delete;

    bool queued = false;  // set by the queue writer on the recipients it has written
    std::string user;
    std::string host;
};

}  // namespace tolva
