#include "shell/software_gl.h"

#include <algorithm>
#include <cctype>

namespace tarnwick::shell {
namespace {

bool mesa_flag_on(std::string value) {
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
    return value == "1" || value == "true" || value == "yes" || value == "y";
}

bool is_gpu_node(std::string_view name) { return name.starts_with("card") || name.starts_with("renderD"); }

}  // namespace

bool gl_runs_on_cpu(const EnvLookup& env, const std::optional<std::vector<std::string>>& dri_entries) {
    if (const std::optional<std::string> forced = env("LIBGL_ALWAYS_SOFTWARE"); forced && mesa_flag_on(*forced)) return true;
    if (!dri_entries) return true;
    return std::none_of(dri_entries->begin(), dri_entries->end(), is_gpu_node);
}

}  // namespace tarnwick::shell
