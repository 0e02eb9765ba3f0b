/*
 * Counts held slots under a mutex; enter waits on the condition variable until the count is below
 * the limit or the wait ends, and each Pass's destructor gives its slot back.
 */
#include "domain/gate.h"

#include <algorithm>

namespace zf {

Gate::Pass::~Pass()
{
    if (m_gate)
        m_gate->leave();
}

Gate::Gate(int limit) : m_limit(std::max(1, limit)) {}

void Gate::setLimit(int limit)
{
    {
        std::lock_guard lock(m_mutex);
        m_limit = std::max(1, limit);
    }
    // Every waiter rechecks, since a raised limit may free several slots at once.
    m_freed.notify_all();
}

int Gate::limit() const
{
    std::lock_guard lock(m_mutex);
    return m_limit;
}

Gate::Pass Gate::enter(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    if (!m_freed.wait_for(lock, wait, [this] { return m_used < m_limit; }))
        return Pass();
    ++m_used;
    return Pass(this);
}

void Gate::leave()
{
    {
        std::lock_guard lock(m_mutex);
        --m_used;
    }
    m_freed.notify_one();
}

} // namespace zf
