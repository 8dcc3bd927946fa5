#pragma once

namespace tolva {

// A window or dialog that answers menu commands and button clicks by their numbers.
class CommandTarget {
  public:
    virtual ~CommandTarget() = default;
    virtual void Command(int id) = 0;
};

}  // namespace tolva
