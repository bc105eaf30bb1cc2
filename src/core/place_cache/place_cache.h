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
#include <unordered_map>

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

    // A refresh: begin_refresh, then take or keep for each place listed,
    // then end_refresh, which forgets every place the refresh did not
    // mention. Refreshes that overlap still answer right, but may forget
    // places and read them again.
    void begin_refresh();

    // The summary kept for the file at `path` when it still has `identity`;
    // the place stays known.
    std::optional<ScriptsSummary> take(const std::filesystem::path& path, const platform::FileIdentity& identity);

    // Keeps a file just read (and trusted).
    void keep(const std::filesystem::path& path, KnownFile file);

    // `entries_read` is how many entries the refresh read rather than took.
    void end_refresh(std::size_t entries_read);

    std::size_t size() const;
    // How many entries the last refresh read (or tried to) rather than took
    // from here.
    std::size_t files_read() const;

private:
    struct Entry {
        KnownFile file;
        std::uint64_t refresh = 0;  // the last refresh that listed it
    };

    mutable std::mutex mutex_;
    std::unordered_map<std::filesystem::path::string_type, Entry> files_;
    std::uint64_t refresh_ = 0;
    std::size_t files_read_ = 0;
};

}  // namespace tarnwick
