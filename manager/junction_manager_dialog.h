// The manager face: find junctions in a folder tree and remove the selected ones.
#pragma once

#include <windows.h>

// Posted by the dialog to itself: clear the list and scan the folder box's folder.
constexpr UINT WM_STARTSCAN = WM_USER + 9;

// Dialog procedure of template 139. The initialisation parameter is the start-up
// path (a folder named on the command line, or empty): it fills the folder box and
// is scanned at once. The dialog ends with the id of the button that closed it
// (1 or 2).
INT_PTR CALLBACK JunctionManagerDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// True while the manager `dialog` runs a scan: from just before its worker starts
// until right after the status bar tells the scan's end. Any thread may ask while
// the dialog exists, and asking sends the dialog no message, so a scan can be
// watched without slowing it (each message between threads is several round trips
// to Wine's server, which the scan's threads also need).
bool ManagerScanRunning(HWND dialog);
