#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace zf {

/// Bounds costly work running at once, per key (a client's address) and in all. A caller over
/// a bound waits a bounded time, with a bounded number of callers waiting; past either it is
/// turned away, so nothing queues without end.
class CheckGate
{
public:
    struct Limits
    {
        int perKey = 2;
        int total = 4;
        std::chrono::milliseconds wait{1500};
        int maxWaiting = 32;
    };

    explicit CheckGate(Limits limits);
    CheckGate(const CheckGate &) = delete;
    CheckGate &operator=(const CheckGate &) = delete;

    /// Held while the work runs; leaving the scope frees the place.
    class Pass
    {
    public:
        Pass(CheckGate *gate, std::string key) : m_gate(gate), m_key(std::move(key)) {}
        Pass(Pass &&other) noexcept : m_gate(other.m_gate), m_key(std::move(other.m_key)) { other.m_gate = nullptr; }
        Pass &operator=(Pass &&) = delete;
        ~Pass()
        {
            if (m_gate)
                m_gate->leave(m_key);
        }

    private:
        CheckGate *m_gate;
        std::string m_key;
    };

    /// A place for `key`, or none when the bounds stay full for the whole wait or too many
    /// callers wait already.
    std::optional<Pass> enter(const std::string &key);

private:
    void leave(const std::string &key);

    const Limits m_limits;
    std::mutex m_mutex;
    std::condition_variable m_freed;
    std::unordered_map<std::string, int> m_running; ///< per key; keys at 0 are removed
    int m_total = 0;
    int m_waiting = 0;
};

} // namespace zf
