/*
 * Remembers finished rows by place name, and the text of the last whole answer, behind one mutex.
 * Each refresh has a number; taking or keeping a row stamps it with that number, and ending the
 * refresh drops rows with an older stamp. The answer text is stored after that end, which clears
 * it, and is handed back while the listing and what was seen of it stay equal.
 */
#include "core/place_cache/place_cache.h"

#include <utility>

namespace tarnwick {

void PlaceCache::begin_refresh(const std::string& folders) {
    const std::lock_guard lock(mutex_);
    if (folders != folders_) {
        places_.clear();
        answer_listing_ = {};
        answer_text_.reset();
        folders_ = folders;
    }
    // Raising the number makes every stamp old at once, without touching an entry.
    ++refresh_;
    listed_ = 0;
}

// The caller holds mutex_, so this must not lock it again. A place mentioned twice in one refresh
// counts once, which keeps listed_ equal to the number of entries with the current stamp.
void PlaceCache::mark_listed(Entry& entry) {
    if (entry.refresh == refresh_) return;
    entry.refresh = refresh_;
    ++listed_;
}

std::optional<Json> PlaceCache::take(const Name& name, const platform::FileIdentity& identity) {
    const std::lock_guard lock(mutex_);
    const auto known = places_.find(name);
    if (known == places_.end() || !(known->second.identity == identity)) return std::nullopt;
    mark_listed(known->second);
    return known->second.row;
}

void PlaceCache::keep(const Name& name, const platform::FileIdentity& identity, Json row) {
    const std::lock_guard lock(mutex_);
    Entry& entry = places_[name];
    entry.identity = identity;
    entry.row = std::move(row);
    mark_listed(entry);
}

// With 5 places kept and 4 listed the counts differ, and the sweep drops the fifth.
void PlaceCache::end_refresh(std::size_t entries_read) {
    const std::lock_guard lock(mutex_);
    // Nothing to forget when every place kept was listed again.
    if (listed_ != places_.size()) std::erase_if(places_, [this](const auto& entry) { return entry.second.refresh != refresh_; });
    files_read_ = entries_read;
    answer_listing_ = {};
    answer_text_.reset();
}

bool PlaceCache::same_listing(const std::vector<platform::FolderEntry>& entries, const std::vector<Seen>& seen) const {
    // Equal lengths keep the index below within all three vectors.
    if (entries.size() != answer_listing_.size() || seen.size() != entries.size()) return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Listed& kept = answer_listing_[i];
        if (entries[i].kind != kept.kind || seen[i].has_repo != kept.seen.has_repo || seen[i].identity != kept.seen.identity ||
            entries[i].name != kept.name) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> PlaceCache::unchanged_answer(const std::vector<platform::FolderEntry>& entries, const std::vector<Seen>& seen) {
    const std::lock_guard lock(mutex_);
    if (!answer_text_ || !same_listing(entries, seen)) return std::nullopt;
    files_read_ = 0;
    return answer_text_;
}

void PlaceCache::keep_answer(const std::vector<platform::FolderEntry>& entries, const std::vector<Seen>& seen, std::string text) {
    const std::lock_guard lock(mutex_);
    // Cleared first, so that the early return below leaves no answer rather than an old one.
    answer_listing_ = {};
    answer_text_.reset();
    std::vector<Listed> listing;
    listing.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].kind != platform::EntryKind::other && !seen[i].identity) return;  // a place read afresh each time
        listing.push_back(Listed{entries[i].name, entries[i].kind, seen[i]});
    }
    answer_listing_ = std::move(listing);
    answer_text_ = std::move(text);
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
