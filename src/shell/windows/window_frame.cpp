/*
 * Plain integer geometry on pixel sizes with no state kept; the hit test and the page area agree
 * on where the strip lies only when both get the same border and maximised flag.
 */
#include "shell/windows/window_frame.hpp"

namespace pm::windows {

int scaled(int value, UINT dpi) { return ::MulDiv(value, static_cast<int>(dpi), 96); }

LRESULT frame_hit_test(SIZE size, POINT at, int border, bool maximised) {
  if (maximised || at.x < 0 || at.y < 0 || at.x >= size.cx || at.y >= size.cy) return HTCLIENT;
  const bool left = at.x < border, right = at.x >= size.cx - border;
  const bool top = at.y < border, bottom = at.y >= size.cy - border;
  // Corners come before single edges, since a corner point passes two edge tests and would
  // otherwise resize one side only.
  if (top && left) return HTTOPLEFT;
  if (top && right) return HTTOPRIGHT;
  if (bottom && left) return HTBOTTOMLEFT;
  if (bottom && right) return HTBOTTOMRIGHT;
  if (left) return HTLEFT;
  if (right) return HTRIGHT;
  if (top) return HTTOP;
  if (bottom) return HTBOTTOM;
  return HTCLIENT;
}

RECT page_area(SIZE size, int border, bool maximised) {
  const int inset = maximised ? 0 : border;
  RECT area{inset, inset, size.cx - inset, size.cy - inset};
  if (area.right < area.left) area.right = area.left;
  if (area.bottom < area.top) area.bottom = area.top;
  return area;
}

}  // namespace pm::windows
