// The scope guard: its action runs exactly once on every way out of the scope,
// never after release, and leaves the thread's last error as the failing call
// set it.
#include <gtest/gtest.h>

#include <windows.h>

#include <new>
#include <stdexcept>

#include "base/scope_exit.h"

namespace {

enum class Exit { EndOfBlock, EarlyReturn, OutOfMemory };

// Leaves the guarded scope the way `exit` says; `ran` counts the action's runs.
void LeaveGuardedScope(Exit exit, int& ran) {
    ScopeExit guard([&] { ++ran; });
    if (exit == Exit::EarlyReturn) return;
    if (exit == Exit::OutOfMemory) throw std::bad_alloc();
    EXPECT_EQ(ran, 0) << "the action waits for the end of the scope";
}

TEST(ScopeExit, RunsOnceOnEveryWayOut) {
    for (Exit exit : {Exit::EndOfBlock, Exit::EarlyReturn, Exit::OutOfMemory}) {
        SCOPED_TRACE(static_cast<int>(exit));
        int ran = 0;
        try {
            LeaveGuardedScope(exit, ran);
        } catch (const std::bad_alloc&) {
            EXPECT_EQ(exit, Exit::OutOfMemory);
        }
        EXPECT_EQ(ran, 1);
    }
}

TEST(ScopeExit, ReleasedNeverRuns) {
    int ran = 0;
    {
        ScopeExit guard([&] { ++ran; });
        guard.release();
    }
    try {
        ScopeExit guard([&] { ++ran; });
        guard.release();
        throw std::runtime_error("unwinding");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(ran, 0);
}

// A failing step behind a guard whose action makes calls of its own: the caller
// must still read the failing step's error.
bool FailWithAccessDenied(bool& actionRan) {
    ScopeExit guard([&] {
        actionRan = true;
        ::SetLastError(ERROR_SUCCESS);
        (void)::GetFileAttributesW(L"C:\\no such folder\\no such file");  // sets an error of its own
    });
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

TEST(ScopeExit, KeepsTheLastErrorOfTheFailureItFollows) {
    bool actionRan = false;
    ::SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(FailWithAccessDenied(actionRan));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(actionRan);
}

}  // namespace
