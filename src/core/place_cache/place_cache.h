#pragma once
// What the window remembers of the places it has read: each place's
// summary with the identity of the scripts.json it came from, so that a
// refresh reads again only files that are new or changed. One entry per
// place of the last listing, so memory follows the number of places.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/place_cache/scripts_summary.h"
#include "platform/platform.h"

namespace tarnwick {

struct KnownFile {
    platform::FileIdentity identity;
    ScriptsSummary summary;
};

class PlaceCache {
public:
    // A file last written this close to the moment it was read (or later)
    // is not trusted: on a file system with coarse times (FAT keeps two
    // seconds) a rewrite within the same tick keeps size and write time.
    static constexpr std::int64_t settle_ns = 2'000'000'000;

    // Whether a file read at `read_at_ns` (Unix time) with `identity` may be
    // kept.
    static bool trusted(const platform::FileIdentity& identity, std::int64_t read_at_ns) {
        return identity.write_time_ns <= read_at_ns - settle_ns;
    }

    // The summary kept for the file at `path` when it still has `identity`.
    std::optional<ScriptsSummary> summary_of(const std::filesystem::path& path, const platform::FileIdentity& identity) const;

    // Keeps exactly `files` (the trusted ones of the last refresh), dropping
    // every other place; `files_read` is how many that refresh read.
    void keep(std::vector<std::pair<std::filesystem::path, KnownFile>> files, std::size_t files_read);

    std::size_t size() const;
    // How many files the last refresh read rather than took from here.
    std::size_t files_read() const;

private:
    mutable std::shared_mutex mutex_;
    std::unordered_map<std::filesystem::path::string_type, KnownFile> files_;
    std::size_t files_read_ = 0;
};

}  // namespace tarnwick
