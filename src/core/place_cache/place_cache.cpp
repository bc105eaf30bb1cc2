#include "core/place_cache/place_cache.h"

namespace tarnwick {

std::optional<ScriptsSummary> PlaceCache::summary_of(const std::filesystem::path& path, const platform::FileIdentity& identity) const {
    const std::shared_lock lock(mutex_);
    const auto known = files_.find(path.native());
    if (known == files_.end() || !(known->second.identity == identity)) return std::nullopt;
    return known->second.summary;
}

void PlaceCache::keep(std::vector<std::pair<std::filesystem::path, KnownFile>> files, std::size_t files_read) {
    std::unordered_map<std::filesystem::path::string_type, KnownFile> kept;
    kept.reserve(files.size());
    for (auto& [path, file] : files) kept.insert_or_assign(path.native(), std::move(file));
    const std::unique_lock lock(mutex_);
    files_ = std::move(kept);
    files_read_ = files_read;
}

std::size_t PlaceCache::size() const {
    const std::shared_lock lock(mutex_);
    return files_.size();
}

std::size_t PlaceCache::files_read() const {
    const std::shared_lock lock(mutex_);
    return files_read_;
}

}  // namespace tarnwick
