// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>

namespace tolva {

// A window or dialog that answers menu commands and button clicks by their numbers.
class CommandTarget {
  public:
    virtual ~CommandTarget() = default;
    virtual void Command(int id) = 0;
    // Whether a handler is bound to command id.
    virtual bool HandlesCommand(int id) const = 0;
};

// One line of a window's command table: a command number and the method that answers it.
template <class Target>
struct CommandBinding {
    int id;
    void (Target::*handler)();
};

template <class Target>
using CommandTable = std::span<const CommandBinding<Target>>;

template <class Target>
const CommandBinding<Target>* FindBinding(CommandTable<Target> table, int id) {
    for (const CommandBinding<Target>& binding : table) {
        if (binding.id == id) {
            return &binding;
        }
    }
    return nullptr;
}

// Runs the handler that table binds to id; false when it binds none.
template <class Target>
bool RunBoundCommand(Target& target, CommandTable<Target> table, int id) {
    const CommandBinding<Target>* binding = FindBinding(table, id);
    if (binding == nullptr) {
        return false;
    }
    (target.*(binding->handler))();
    return true;
}

}  // namespace tolva
