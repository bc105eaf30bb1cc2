#include "core/place_cache/place_cache.h"

#include <utility>

namespace tarnwick {

void PlaceCache::begin_refresh() {
    const std::lock_guard lock(mutex_);
    ++refresh_;
}

std::optional<ScriptsSummary> PlaceCache::take(const std::filesystem::path& path, const platform::FileIdentity& identity) {
    const std::lock_guard lock(mutex_);
    const auto known = files_.find(path.native());
    if (known == files_.end() || !(known->second.file.identity == identity)) return std::nullopt;
    known->second.refresh = refresh_;
    return known->second.file.summary;
}

void PlaceCache::keep(const std::filesystem::path& path, KnownFile file) {
    const std::lock_guard lock(mutex_);
    files_.insert_or_assign(path.native(), Entry{std::move(file), refresh_});
}

void PlaceCache::end_refresh(std::size_t entries_read) {
    const std::lock_guard lock(mutex_);
    std::erase_if(files_, [this](const auto& entry) { return entry.second.refresh != refresh_; });
    files_read_ = entries_read;
}

std::size_t PlaceCache::size() const {
    const std::lock_guard lock(mutex_);
    return files_.size();
}

std::size_t PlaceCache::files_read() const {
    const std::lock_guard lock(mutex_);
    return files_read_;
}

}  // namespace tarnwick
