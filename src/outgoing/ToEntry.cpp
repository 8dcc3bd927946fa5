#include "outgoing/ToEntry.h"

#include "settings/ProfileSettings.h"

namespace tolva {

ToEntry::ToEntry(std::string_view text) {
    size_t at = text.find('@');
    user = text.substr(0, at);
    if (at != std::string_view::npos && at + 1 < text.size()) {
        host = text.substr(at + 1);
    } else {
        host = ProfileSettings::ReadSetting("HostName");
    }
}

}  // namespace tolva
