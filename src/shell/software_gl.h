#pragma once
// Whether OpenGL on this machine runs on the CPU, told from what the window
// can see without opening a GL context: Mesa's switch to force its software
// renderer, and the GPU device nodes under /dev/dri.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::shell {

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// True when LIBGL_ALWAYS_SOFTWARE asks for software GL (Mesa reads "1",
// "true", "yes" and "y" as on), or when `dri_entries` (the names in
// /dev/dri, nullopt when the folder cannot be listed) hold no GPU node
// ("card*" or "renderD*"): with no GPU device, Mesa can only draw with
// llvmpipe or softpipe.
bool gl_runs_on_cpu(const EnvLookup& env, const std::optional<std::vector<std::string>>& dri_entries);

}  // namespace tarnwick::shell
