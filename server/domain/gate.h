#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zf {

/// A bounded number of slots for costly work (decoding pictures): a caller waits at most a
/// short while for a slot, so work beyond the limit is turned away instead of queued without
/// bound. Thread-safe.
class Gate
{
public:
    /// A held slot, given back when destroyed.
    class Pass
    {
    public:
        Pass() = default;
        Pass(Pass &&other) noexcept : m_gate(other.m_gate) { other.m_gate = nullptr; }
        Pass &operator=(Pass &&) = delete;
        ~Pass();
        /// Whether a slot was had.
        explicit operator bool() const { return m_gate != nullptr; }

    private:
        friend class Gate;
        explicit Pass(Gate *gate) : m_gate(gate) {}
        Gate *m_gate = nullptr;
    };

    explicit Gate(int limit);

    /// Changes the number of slots (at least one). Slots held beyond a lowered limit stay held
    /// until they are given back.
    void setLimit(int limit);
    int limit() const;

    /// A slot, waiting at most `wait` for one; an empty pass when none came free in time.
    Pass enter(std::chrono::milliseconds wait);

private:
    void leave();

    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    int m_limit;
    int m_used = 0;
};

} // namespace zf
