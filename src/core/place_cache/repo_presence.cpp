#include "core/place_cache/repo_presence.h"

#include <algorithm>
#include <utility>

#include "core/layout.h"

namespace tarnwick {
namespace {

// Names the listing answers for: ASCII digits, '-' and '_' alone. Such a
// name is its own text form and names exactly one entry on every file
// system. Letters may match an entry of other case (Windows, case-folding
// folders), and other characters may be dropped or mean something else to
// the system (trailing dots and spaces, short names with '~', stream names
// with ':'), so those names take a look.
template <class Name>
bool listing_answers_for(const Name& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](auto c) { return (c >= '0' && c <= '9') || c == '-' || c == '_'; });
}

}  // namespace

RepoPresence::RepoPresence(std::string repos_dir) : repos_dir_(std::move(repos_dir)) {
    const auto folder = platform::path_from_text(repos_dir_);
    auto opened = platform::OpenFolder::open(folder);
    if (!opened) {
        // Nothing inside a path can exist when the path itself is missing
        // or is no folder; a folder that cannot be opened may still let
        // its entries be looked at.
        mode_ = platform::is_folder(folder) ? Mode::look_each : Mode::none;
        return;
    }
    auto listing = opened.value().list();
    if (!listing.complete) return;
    for (auto& entry : listing.entries) {
        if (!listing_answers_for(entry.name)) continue;
        if (entry.kind == platform::EntryKind::folder || entry.kind == platform::EntryKind::other) {
            present_.insert(std::move(entry.name));
        } else {
            to_look_.insert(std::move(entry.name));  // a link may dangle
        }
    }
    mode_ = Mode::listed;
}

bool RepoPresence::exists(const std::filesystem::path::string_type& name) const {
    switch (mode_) {
        case Mode::none: return false;
        case Mode::look_each: return look(name);
        case Mode::listed: break;
    }
    if (!listing_answers_for(name)) return look(name);
    if (present_.contains(name)) return true;
    return to_look_.contains(name) && look(name);
}

bool RepoPresence::look(const std::filesystem::path::string_type& name) const {
    const std::string place_id = path_text(platform::path_to_text(std::filesystem::path(name)));
    return platform::path_exists(platform::path_from_text(join_path(repos_dir_, place_id, platform::path_separator())));
}

}  // namespace tarnwick
