// Runs a piece of code when a scope ends, whichever way it ends: a return, the
// end of the block, or an out-of-memory exception on its way to the boundary that
// catches it. For the steps that must follow on every path (an observer told that
// a phase is over, a flag put back) where no owner of base/unique_resource.h fits:
//
//     observer.OnSwapping(true);
//     ScopeExit swapped([&] { observer.OnSwapping(false); });
//
// The action runs in a destructor, so it must not throw.
#pragma once

#include <windows.h>

#include <type_traits>
#include <utility>

template <typename Action>
class ScopeExit {
public:
    explicit ScopeExit(Action action) noexcept(std::is_nothrow_move_constructible_v<Action>)
        : action_(std::move(action)) {}

    // The action keeps the thread's last error, as closing a handle does: a
    // failure path that leaves through the guard still reports the call that
    // failed, not whatever the action called.
    ~ScopeExit() {
        if (!armed_) return;
        const DWORD error = ::GetLastError();
        action_();
        ::SetLastError(error);
    }

    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

    // The action will not run: the path that needed it took care of it already.
    void release() noexcept { armed_ = false; }

private:
    Action action_;
    bool armed_ = true;
};
