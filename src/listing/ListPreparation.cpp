// SPDX-License-Identifier: GPL-3.0-or-later
#include "listing/ListPreparation.h"

#include <utility>

namespace tolva {

// Both the filter's gathered texts and the order's keys must reach count.
bool ListPreparation::Complete(const Keys& keys, size_t count) {
    return keys.filter.Gathered() >= count && keys.order.Prepared(count);
}

void ListPreparation::Start(const MailFile& file, size_t count, Keys keys,
                            std::function<void()> ended) {
    (void)Stop();
    m_keys = std::move(keys);
    m_stop = false;
    m_ended = false;
    // file is captured by reference, so it must outlive the work until Stop joins it. The order is
    // prepared only after the filter, because && stops at the first false.
    m_thread = std::thread([this, &file, count, ended = std::move(ended)] {
        const std::function<bool()> goOn = [this] { return !m_stop.load(); };
        const bool made =
            m_keys.filter.Prepare(file, count, goOn) && m_keys.order.Prepare(file, count, goOn);
        // m_outcome is written before m_ended is set, and ended runs only when no stop was asked
        // for.
        m_outcome = made ? Outcome::Made : m_stop ? Outcome::Stopped : Outcome::Failed;
        if (!m_stop) {
            m_ended = true;
            if (ended) {
                ended();
            }
        }
    });
}

ListPreparation::Keys ListPreparation::Stop() {
    if (!m_thread.joinable()) {
        return {};
    }
    m_stop = true;
    m_thread.join();
    m_ended = false;
    return std::exchange(m_keys, {});
}

}  // namespace tolva
