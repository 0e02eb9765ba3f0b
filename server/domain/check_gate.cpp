/*
 * Limits concurrent work per key and in total: enter takes a slot at once, waits on m_freed up to
 * the set time, or refuses, and each Pass calls leave when destroyed, which frees its slot and
 * wakes all waiters.
 */
#include "domain/check_gate.h"

namespace zf {

CheckGate::CheckGate(Limits limits) : m_limits(limits) {}

std::optional<CheckGate::Pass> CheckGate::enter(const std::string &key)
{
    std::unique_lock lock(m_mutex);
    auto free = [&] {
        auto it = m_running.find(key);
        return m_total < m_limits.total && (it == m_running.end() || it->second < m_limits.perKey);
    };
    if (!free()) {
        // A zero wait or a full waiting list refuses at once, without blocking.
        if (m_waiting >= m_limits.maxWaiting || m_limits.wait.count() <= 0)
            return std::nullopt;
        ++m_waiting;
        const bool got = m_freed.wait_for(lock, m_limits.wait, free);
        --m_waiting;
        if (!got)
            return std::nullopt;
    }
    ++m_total;
    ++m_running[key];
    return Pass(this, key);
}

void CheckGate::leave(const std::string &key)
{
    {
        std::lock_guard lock(m_mutex);
        --m_total;
        if (auto it = m_running.find(key); it != m_running.end() && --it->second <= 0)
            m_running.erase(it);
    }
    // Waiters differ in their key, so each looks again for itself.
    m_freed.notify_all();
}

} // namespace zf
