#include "core/place_cache/place_cache.h"

#include <utility>

namespace tarnwick {

void PlaceCache::begin_refresh(const std::string& folders) {
    const std::lock_guard lock(mutex_);
    if (folders != folders_) {
        places_.clear();
        ranked_ = 0;
        folders_ = folders;
    }
    ++refresh_;
    listed_ = 0;
}

void PlaceCache::mark_listed(Entry& entry) {
    if (entry.refresh == refresh_) return;
    entry.refresh = refresh_;
    ++listed_;
}

std::optional<PlaceCache::Kept> PlaceCache::take(const Name& name, const platform::FileIdentity& identity) {
    const std::lock_guard lock(mutex_);
    const auto known = places_.find(name);
    if (known == places_.end() || !(known->second.identity == identity)) return std::nullopt;
    mark_listed(known->second);
    return Kept{known->second.row, known->second.rank};
}

void PlaceCache::keep(const Name& name, const platform::FileIdentity& identity, Json row) {
    const std::lock_guard lock(mutex_);
    Entry& entry = places_[name];
    entry.identity = identity;
    entry.row = std::move(row);
    entry.rank = no_rank;
    mark_listed(entry);
}

void PlaceCache::end_refresh(std::size_t entries_read) {
    const std::lock_guard lock(mutex_);
    // Nothing to forget when every place kept was listed again.
    if (listed_ != places_.size()) std::erase_if(places_, [this](const auto& entry) { return entry.second.refresh != refresh_; });
    files_read_ = entries_read;
}

void PlaceCache::rank(const std::vector<const Name*>& answer) {
    const std::lock_guard lock(mutex_);
    for (auto& [name, entry] : places_) entry.rank = no_rank;
    std::size_t ranked = 0;
    for (std::size_t i = 0; i < answer.size(); ++i) {
        const auto known = places_.find(*answer[i]);
        if (known == places_.end()) continue;
        known->second.rank = i;
        ++ranked;
    }
    ranked_ = ranked == answer.size() ? ranked : 0;
}

std::size_t PlaceCache::ranked() const {
    const std::lock_guard lock(mutex_);
    return ranked_;
}

std::size_t PlaceCache::size() const {
    const std::lock_guard lock(mutex_);
    return places_.size();
}

std::size_t PlaceCache::files_read() const {
    const std::lock_guard lock(mutex_);
    return files_read_;
}

}  // namespace tarnwick
