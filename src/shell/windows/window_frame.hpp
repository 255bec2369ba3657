#pragma once
// The geometry of the frameless window: the system draws no frame, so the window itself
// answers where its resize edges are, and the web view leaves a thin strip around it free
// for them (none while maximised, when the window cannot be resized by its edges).
#include <windows.h>

namespace pm::windows {

// The width of the resize strip at 96 dots per inch.
inline constexpr int kResizeBorder = 4;

// `value` logical pixels at `dpi` dots per inch.
int scaled(int value, UINT dpi);

// What WM_NCHITTEST answers for a point `at` in window coordinates of a window of `size`:
// a resize edge or corner within `border` of the window's edges (HTLEFT ... HTBOTTOMRIGHT),
// else HTCLIENT. While maximised everything is HTCLIENT.
LRESULT frame_hit_test(SIZE size, POINT at, int border, bool maximised);

// Where the web view goes in a client area of `size`.
RECT page_area(SIZE size, int border, bool maximised);

}  // namespace pm::windows
