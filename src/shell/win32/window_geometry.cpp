#include "shell/win32/window_geometry.h"

#include <algorithm>

namespace tarnwick::shell::win32 {

SIZE scaled_for_dpi(SIZE logical, UINT dpi) {
    return {::MulDiv(logical.cx, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
            ::MulDiv(logical.cy, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
}

SIZE fitted_to(SIZE wanted, SIZE minimum, const RECT& work) {
    const LONG width = std::max(minimum.cx, std::min(wanted.cx, work.right - work.left));
    const LONG height = std::max(minimum.cy, std::min(wanted.cy, work.bottom - work.top));
    return {width, height};
}

RECT centred_on(SIZE outer, const RECT& work) {
    const LONG left = std::max(work.left, work.left + (work.right - work.left - outer.cx) / 2);
    const LONG top = std::max(work.top, work.top + (work.bottom - work.top - outer.cy) / 2);
    return {left, top, left + outer.cx, top + outer.cy};
}

}  // namespace tarnwick::shell::win32
