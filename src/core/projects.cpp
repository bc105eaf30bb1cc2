#include "core/projects.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/layout.h"
#include "core/place_cache/place_cache.h"
#include "core/place_cache/repo_presence.h"
#include "core/place_cache/scripts_summary.h"
#include "platform/platform.h"

namespace tarnwick {
namespace {

using platform::FolderEntry;
using Name = std::filesystem::path::string_type;

// The place cache folder of one call, listed, with what every row needs.
struct Places {
    platform::OpenFolder folder;
    std::vector<FolderEntry> entries;
    std::string repos;  // data_dir/repos as text
    RepoPresence repo_presence;
};

// A place's row, and the identity of the scripts.json read for it (none
// when it came from the cache, or the file could not be read).
struct PlaceRow {
    Json row;
    std::optional<platform::FileIdentity> read;
    std::size_t rank = PlaceCache::no_rank;  // in the last answer, for a row from the cache
};

// Each reading thread keeps one reader and one file buffer for all its files.
struct PlaceReader {
    ScriptsReader scripts;
    std::string buffer;
};

// `place`/scripts.json, relative to the cache folder.
Name scripts_file(const Name& place) {
    static const Name file = std::filesystem::path("scripts.json").native();
    Name relative;
    relative.reserve(place.size() + 1 + file.size());
    relative += place;
    relative += std::filesystem::path::preferred_separator;
    relative += file;
    return relative;
}

// A ProjectSummary; hasRepo is filled in by with_repo, afresh on every call.
Json summary_row(const Places& places, const FolderEntry& entry, const ScriptsSummary& summary) {
    const std::string place_id = path_text(platform::path_to_text(std::filesystem::path(entry.name)));
    // The repository folder is named by the place's text form.
    const std::string repo_dir = path_text(join_path(places.repos, place_id, platform::path_separator()));
    Json row = Json::object();
    row["placeId"] = place_id;
    row["placeDir"] = path_text(platform::path_to_text(places.folder.path() / entry.name));
    row["repoDir"] = repo_dir;
    row["hasRepo"] = false;
    row["scriptsCount"] = summary.scripts_count;
    row["totalBytes"] = summary.total_bytes;
    row["updatedAt"] = summary.updated_at ? Json(*summary.updated_at) : Json(nullptr);
    return row;
}

void with_repo(const Places& places, const FolderEntry& entry, Json& row) {
    row["hasRepo"] = places.repo_presence.exists(entry.name, row["placeId"].get_ref<const std::string&>());
}

bool is_folder(const Places& places, const FolderEntry& entry) {
    switch (entry.kind) {
        case platform::EntryKind::folder: return true;
        case platform::EntryKind::other: return false;
        default: return places.folder.is_folder(entry.name);  // a link, or of no known kind
    }
}

// One entry of the cache folder, its scripts.json read: nullopt when it is
// not a folder. An unreadable or malformed file gives zero figures.
std::optional<PlaceRow> read_place(PlaceReader& reader, const Places& places, const FolderEntry& entry) {
    if (!is_folder(places, entry)) return std::nullopt;
    const auto read = platform::read_file_with_identity(places.folder.path() / scripts_file(entry.name), reader.buffer);
    ScriptsSummary summary;
    if (read) summary = reader.scripts.summarize(reader.buffer).value_or(ScriptsSummary{});
    PlaceRow place{summary_row(places, entry, summary), std::nullopt};
    with_repo(places, entry, place.row);
    if (read) place.read = read.value();
    return place;
}

// The rows of the entries whose scripts.json the cache holds unchanged
// (a scripts.json found shows the entry is a folder without asking again);
// gives the indexes of the others, to be read.
std::vector<std::size_t> rows_from_cache(PlaceCache& cache, const Places& places, std::vector<std::optional<PlaceRow>>& rows) {
    std::vector<std::size_t> to_read;
    for (std::size_t i = 0; i < places.entries.size(); ++i) {
        const FolderEntry& entry = places.entries[i];
        if (entry.kind == platform::EntryKind::other) continue;  // no folder
        if (const auto identity = places.folder.file_identity(scripts_file(entry.name))) {
            if (auto kept = cache.take(entry.name, *identity)) {
                with_repo(places, entry, kept->row);
                rows[i] = PlaceRow{std::move(kept->row), std::nullopt, kept->rank};
                continue;
            }
        }
        to_read.push_back(i);
    }
    return to_read;
}

// Reads the entries at `indexes` into the rows of the same index, on as
// many threads as the machine has cores (each with its own reader), taking
// entries one at a time so that a large place does not hold up the rest.
// Every thread ends before this returns.
void read_places_in_parallel(const Places& places, const std::vector<std::size_t>& indexes, std::vector<std::optional<PlaceRow>>& rows) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        PlaceReader reader;
        for (std::size_t i = next++; i < indexes.size(); i = next++)
            rows[indexes[i]] = read_place(reader, places, places.entries[indexes[i]]);
    };
    const std::size_t threads = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), indexes.size());
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no thread to spare: the others take its share
        }
    }
    work();
}

// Rows with an updatedAt first, the greatest text first; ties by placeId.
// std::string compares as unsigned bytes, a prefix being the smaller.
struct SortKey {
    const std::string* updated_at;  // null when the row has none
    const std::string* place_id;
    std::size_t row;
};

bool comes_before(const SortKey& a, const SortKey& b) {
    if ((a.updated_at != nullptr) != (b.updated_at != nullptr)) return a.updated_at != nullptr;
    if (a.updated_at && *a.updated_at != *b.updated_at) return *a.updated_at > *b.updated_at;
    return *a.place_id < *b.place_id;
}

// The indexes of the rows there are, in the answer's order. The keys point
// into the rows' strings, which stay put.
std::vector<std::size_t> sorted_order(const std::vector<std::optional<PlaceRow>>& rows) {
    std::vector<SortKey> keys;
    keys.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i]) continue;
        const Json& row = rows[i]->row;
        keys.push_back(SortKey{row["updatedAt"].get_ptr<const std::string*>(), row["placeId"].get_ptr<const std::string*>(), i});
    }
    std::stable_sort(keys.begin(), keys.end(), comes_before);
    std::vector<std::size_t> order;
    order.reserve(keys.size());
    for (const SortKey& key : keys) order.push_back(key.row);
    return order;
}

// The rows by the ranks the cache gave them, when they are exactly the
// `ranked` rows of the last answer (each rank once): the same rows in the
// same order as then, for their sort keys are unchanged. nullopt otherwise.
std::optional<std::vector<std::size_t>> order_by_rank(const std::vector<std::optional<PlaceRow>>& rows, std::size_t ranked) {
    std::vector<std::size_t> order(ranked, PlaceCache::no_rank);
    std::size_t placed = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i]) continue;
        const std::size_t rank = rows[i]->rank;
        if (rank >= ranked || order[rank] != PlaceCache::no_rank) return std::nullopt;
        order[rank] = i;
        ++placed;
    }
    if (placed != ranked) return std::nullopt;
    return order;
}

Json answer(std::vector<std::optional<PlaceRow>>& rows, const std::vector<std::size_t>& order) {
    Json list = Json::array();
    list.get_ref<Json::array_t&>().reserve(order.size());
    for (const std::size_t i : order) list.push_back(std::move(rows[i]->row));
    return list;
}

}  // namespace

Json list_projects(const Context& context) {
    PlaceCache* const cache = context.place_cache.get();
    const std::string places_dir = place_cache_dir(context);
    std::string repos = repos_dir(context);
    if (cache) cache->begin_refresh(places_dir + '\n' + repos);
    auto folder = platform::OpenFolder::open(platform::path_from_text(places_dir));
    if (!folder) {
        if (cache) cache->end_refresh(0);
        return Json::array();
    }
    // An entry that fails to list ends the listing; what was listed stays.
    auto listing = folder.value().list();
    RepoPresence repo_presence(repos);
    const Places places{std::move(folder.value()), std::move(listing.entries), std::move(repos), std::move(repo_presence)};

    // Without a cache every entry is read; with one, only what changed.
    std::vector<std::optional<PlaceRow>> rows(places.entries.size());
    std::vector<std::size_t> to_read;
    if (cache) {
        to_read = rows_from_cache(*cache, places, rows);
    } else {
        to_read.resize(rows.size());
        for (std::size_t i = 0; i < to_read.size(); ++i) to_read[i] = i;
    }
    const auto started_ns = static_cast<std::int64_t>(platform::unix_time_ms()) * 1'000'000;
    if (!to_read.empty()) read_places_in_parallel(places, to_read, rows);
    if (cache) {
        for (const std::size_t i : to_read) {
            const auto& place = rows[i];
            if (place && place->read && PlaceCache::trusted(*place->read, started_ns)) {
                cache->keep(places.entries[i].name, *place->read, place->row);
            }
        }
        cache->end_refresh(to_read.size());
        if (to_read.empty()) {
            if (const auto order = order_by_rank(rows, cache->ranked())) return answer(rows, *order);
        }
    }
    const auto order = sorted_order(rows);
    if (cache) {
        std::vector<const Name*> names;
        names.reserve(order.size());
        for (const std::size_t i : order) names.push_back(&places.entries[i].name);
        cache->rank(names);
    }
    return answer(rows, order);
}

}  // namespace tarnwick
