#include "cli/interrupt.h"

#include <windows.h>

#include <atomic>

#include "base/debug_log.h"
#include "base/unique_resource.h"

namespace {

std::atomic<bool> Interrupted{false};
std::atomic<bool> Moving{false};
// Set while no files are moving; a closing console waits for it.
HANDLE SettledEvent = nullptr;
std::atomic<HWND> SessionWindow{nullptr};

constexpr wchar_t kShutdownReason[] =
    L"Dirshift is moving a folder. Stopping now could leave its files split between two places.";
constexpr wchar_t kSessionWindowClass[] = L"DirshiftCliSession";

BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        Interrupted = true;
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The program ends once this returns: the files first get to one place,
        // for as long as the system waits.
        Interrupted = true;
        if (SettledEvent != nullptr) ::WaitForSingleObject(SettledEvent, INFINITE);
        return FALSE;
    default:
        return FALSE;
    }
}

LRESULT CALLBACK SessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_QUERYENDSESSION) return Moving ? FALSE : TRUE;
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// A program that shows windows hears of the session's end through a top-level
// window, not through the console: an invisible one answers for it.
DWORD WINAPI SessionWindowThread(void* ready) {
    WNDCLASSW type = {};
    type.lpfnWndProc = SessionWindowProc;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.lpszClassName = kSessionWindowClass;
    ::RegisterClassW(&type);
    HWND window = ::CreateWindowExW(0, kSessionWindowClass, L"Dirshift", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                    type.hInstance, nullptr);
    SessionWindow = window;
    ::SetEvent(static_cast<HANDLE>(ready));
    if (window == nullptr) return 0;
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
    return 0;
}

HWND StartSessionWindow() {
    static HWND window = [] {
        const UniqueHandle ready(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!ready) return HWND{};
        // The thread runs on for the rest of the program; only the handle to it goes.
        const UniqueHandle thread(::CreateThread(nullptr, 0, SessionWindowThread, ready.get(), 0, nullptr));
        if (!thread) return HWND{};
        ::WaitForSingleObject(ready.get(), INFINITE);
        return SessionWindow.load();
    }();
    return window;
}

}  // namespace

void CatchInterrupts() {
    if (SettledEvent == nullptr) SettledEvent = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
    if (!::SetConsoleCtrlHandler(OnConsoleControl, TRUE)) DebugErrorLine(L"Tressel.Error: catching Ctrl+C");
}

bool InterruptRequested() { return Interrupted; }

void SetFilesMoving(bool moving) {
    Moving = moving;
    if (SettledEvent != nullptr) {
        if (moving) {
            ::ResetEvent(SettledEvent);
        } else {
            ::SetEvent(SettledEvent);
        }
    }
    HWND window = StartSessionWindow();
    if (window == nullptr) return;
    if (moving) {
        ::ShutdownBlockReasonCreate(window, kShutdownReason);
    } else {
        ::ShutdownBlockReasonDestroy(window);
    }
}
