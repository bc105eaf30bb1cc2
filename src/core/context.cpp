#include "core/context.h"

#include "core/place_cache/place_cache.h"
#include "platform/platform.h"

namespace tarnwick {

Context system_context() {
    Context context;
    context.env = [](std::string_view name) { return platform::environment_variable(name); };
    context.place_cache = std::make_shared<PlaceCache>();
    return context;
}

}  // namespace tarnwick
