#pragma once
// The window's sizes in pixels of a monitor, and where it opens.

#include <windows.h>

namespace tarnwick::shell::win32 {

// `logical` pixels (96 per inch) as pixels of a monitor at `dpi`.
SIZE scaled_for_dpi(SIZE logical, UINT dpi);

// The first outer size of a window that asks for `wanted` on a work area of
// `work`: no larger than the work area, so the whole window shows on small
// and strongly scaled screens, but never below `minimum`.
SIZE fitted_to(SIZE wanted, SIZE minimum, const RECT& work);

// The outer rectangle of a window of `outer` size centred on `work`; a window
// larger than the work area keeps its top-left corner (and so its title bar)
// inside it.
RECT centred_on(SIZE outer, const RECT& work);

}  // namespace tarnwick::shell::win32
