#include "domain/gate.h"

#include <algorithm>

namespace zf {

Gate::Pass::~Pass()
{
    if (m_gate)
        m_gate->leave();
}

Gate::Gate(int slots) : m_slots(std::max(1, slots)) {}

void Gate::setSlots(int slots)
{
    {
        std::lock_guard lock(m_mutex);
        m_slots = std::max(1, slots);
    }
    m_freed.notify_all();
}

int Gate::slots() const
{
    std::lock_guard lock(m_mutex);
    return m_slots;
}

Gate::Pass Gate::enter(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    if (!m_freed.wait_for(lock, wait, [this] { return m_used < m_slots; }))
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
