// The manager's scan without its dialog: the rows its threads hand over, and how
// a stop reaches every thread of the walk.
#include "manager/junction_scan.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

UniqueHandle NewEvent() { return UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr)); }

// Calls the visitor with null paths (the walk's poll) until it says stop, for up
// to `timeoutMs`; the milliseconds that took, or -1.
double MsUntilVisitorStops(ScanFindings& findings, DWORD timeoutMs) {
    const ULONGLONG start = ::GetTickCount64();
    while (::GetTickCount64() - start < timeoutMs) {
        if (!OnJunctionFound(reinterpret_cast<std::uintptr_t>(&findings), nullptr, nullptr, 0)) {
            return static_cast<double>(::GetTickCount64() - start);
        }
    }
    return -1;
}

TEST(ScanFindings, RowsPushedByManyThreadsAtOnceAllArriveEachThreadsInItsOrder) {
    ScanFindings findings(NewEvent());
    constexpr int kThreads = 4;
    constexpr int kRowsEach = 2000;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&findings, &running, t] {
            for (int i = 0; i < kRowsEach; ++i) {
                findings.Push({std::to_wstring(t) + L"\\" + std::to_wstring(i), L"D:\\t", LinkHealth::Ok});
            }
            --running;
        });
    }
    // Taken while the threads still push, as the dialog does.
    std::vector<JunctionRow> taken;
    while (running.load() > 0) {
        for (JunctionRow& row : findings.TakeAll()) taken.push_back(std::move(row));
    }
    for (std::thread& thread : threads) thread.join();
    for (JunctionRow& row : findings.TakeAll()) taken.push_back(std::move(row));
    EXPECT_TRUE(findings.TakeAll().empty());

    ASSERT_EQ(taken.size(), static_cast<std::size_t>(kThreads * kRowsEach));
    std::map<int, int> nextOf;  // thread -> the row it should have pushed next
    for (const JunctionRow& row : taken) {
        const std::size_t split = row.path.find(L'\\');
        const int thread = std::stoi(row.path.substr(0, split));
        const int index = std::stoi(row.path.substr(split + 1));
        ASSERT_EQ(index, nextOf[thread]) << "thread " << thread;
        ++nextOf[thread];
    }
}

TEST(OnJunctionFound, ListsBothPathsWithoutTheNtPrefixAndSkipsTheWalksPolls) {
    ScanFindings findings(NewEvent());
    const auto context = reinterpret_cast<std::uintptr_t>(&findings);
    EXPECT_TRUE(OnJunctionFound(context, L"\\??\\N:\\top\\link", L"\\??\\D:\\Data", IO_REPARSE_TAG_MOUNT_POINT));
    EXPECT_TRUE(OnJunctionFound(context, nullptr, nullptr, 0));
    EXPECT_TRUE(OnJunctionFound(context, L"N:\\top\\symlink", L"", IO_REPARSE_TAG_SYMLINK));
    const std::vector<JunctionRow> rows = findings.TakeAll();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].path, L"N:\\top\\link");
    EXPECT_EQ(rows[0].target, L"D:\\Data");
    EXPECT_EQ(rows[1].path, L"N:\\top\\symlink");
    EXPECT_EQ(rows[1].target, L"");
    EXPECT_EQ(rows[1].health, LinkHealth::NotAJunction);
}

TEST(OnJunctionFound, AStopIsSeenWithinTheWalksPollAndThenByEveryThreadAtOnce) {
    ScanFindings findings(NewEvent());
    EXPECT_EQ(MsUntilVisitorStops(findings, 200), -1) << "no stop asked for";

    findings.RequestStop();
    const double ms = MsUntilVisitorStops(findings, 5000);
    ASSERT_GE(ms, 0) << "the stop was never seen";
    // The event is tested at most every 10 ms by all threads together; the tick
    // count moves in steps of up to some 16 ms.
    EXPECT_LT(ms, 100);

    // Once one thread saw it, the others stop at their next call, rows and all.
    std::vector<std::thread> threads;
    std::atomic<int> goingOn{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&findings, &goingOn] {
            const auto context = reinterpret_cast<std::uintptr_t>(&findings);
            if (OnJunctionFound(context, L"N:\\x", L"D:\\x", IO_REPARSE_TAG_MOUNT_POINT)) ++goingOn;
            if (OnJunctionFound(context, nullptr, nullptr, 0)) ++goingOn;
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(goingOn.load(), 0);
    EXPECT_EQ(findings.TakeAll().size(), 4u) << "a row found as the stop came is still handed over";
}

}  // namespace
