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
};

// Each reading thread keeps one reader and one file buffer for all its files.
struct PlaceReader {
    ScriptsReader scripts;
    std::string buffer;
};

// `place`/scripts.json, relative to the cache folder, into `relative`
// (whose storage is reused).
void scripts_file_into(const Name& place, Name& relative) {
    static const Name file = std::filesystem::path("scripts.json").native();
    relative.clear();
    relative.reserve(place.size() + 1 + file.size());
    relative += place;
    relative += std::filesystem::path::preferred_separator;
    relative += file;
}

Name scripts_file(const Name& place) {
    Name relative;
    scripts_file_into(place, relative);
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

void with_repo(const Places& places, const FolderEntry& entry, Json& row) { row["hasRepo"] = places.repo_presence.exists(entry.name); }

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

using Seen = PlaceCache::Seen;

// What a refresh sees of each entry before reading anything: the identity
// of its scripts.json (one name reused for every look), and for each that
// has one, whether its repository exists, looked up afresh every time.
std::vector<Seen> see_entries(const Places& places) {
    std::vector<Seen> seen(places.entries.size());
    Name relative;
    for (std::size_t i = 0; i < places.entries.size(); ++i) {
        const FolderEntry& entry = places.entries[i];
        if (entry.kind == platform::EntryKind::other) continue;  // no folder
        scripts_file_into(entry.name, relative);
        seen[i].identity = places.folder.file_identity(relative);
        if (seen[i].identity) seen[i].has_repo = places.repo_presence.exists(entry.name);
    }
    return seen;
}

// The rows of the entries whose scripts.json the cache holds unchanged
// (a scripts.json found shows the entry is a folder without asking again);
// gives the indexes of the others, to be read.
std::vector<std::size_t> rows_from_cache(PlaceCache& cache, const Places& places, const std::vector<Seen>& seen,
                                         std::vector<std::optional<PlaceRow>>& rows) {
    std::vector<std::size_t> to_read;
    for (std::size_t i = 0; i < places.entries.size(); ++i) {
        if (places.entries[i].kind == platform::EntryKind::other) continue;
        if (seen[i].identity) {
            if (auto kept = cache.take(places.entries[i].name, *seen[i].identity)) {
                (*kept)["hasRepo"] = seen[i].has_repo;
                rows[i] = PlaceRow{std::move(*kept), std::nullopt};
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

Json answer(std::vector<std::optional<PlaceRow>>& rows, const std::vector<std::size_t>& order) {
    Json list = Json::array();
    list.get_ref<Json::array_t&>().reserve(order.size());
    for (const std::size_t i : order) list.push_back(std::move(rows[i]->row));
    return list;
}

// Opens and lists the cache folder, and the repos folder beside it; nullopt
// when the cache folder cannot be opened (the answer is then []).
std::optional<Places> open_places(const Context& context, PlaceCache* cache) {
    const std::string places_dir = place_cache_dir(context);
    std::string repos = repos_dir(context);
    if (cache) cache->begin_refresh(places_dir + '\n' + repos);
    auto folder = platform::OpenFolder::open(platform::path_from_text(places_dir));
    if (!folder) {
        if (cache) cache->end_refresh(0);
        return std::nullopt;
    }
    // An entry that fails to list ends the listing; what was listed stays.
    auto listing = folder.value().list();
    RepoPresence repo_presence(repos);
    return Places{std::move(folder.value()), std::move(listing.entries), std::move(repos), std::move(repo_presence)};
}

// Without a cache: every entry read.
Json full_read(const Places& places) {
    std::vector<std::optional<PlaceRow>> rows(places.entries.size());
    std::vector<std::size_t> to_read(rows.size());
    for (std::size_t i = 0; i < to_read.size(); ++i) to_read[i] = i;
    if (!to_read.empty()) read_places_in_parallel(places, to_read, rows);
    return answer(rows, sorted_order(rows));
}

// Keeps the rows just read whose files are old enough to trust, and makes
// `seen` say what each answer row came from: the identity of the file read
// (none when it is not kept, so that the next refresh reads it again) and
// its hasRepo.
void keep_read(PlaceCache& cache, const Places& places, const std::vector<std::size_t>& read,
               const std::vector<std::optional<PlaceRow>>& rows, std::int64_t started_ns, std::vector<Seen>& seen) {
    for (const std::size_t i : read) {
        const auto& place = rows[i];
        seen[i].identity.reset();
        if (!place) continue;
        seen[i].has_repo = place->row["hasRepo"].get<bool>();
        if (place->read && PlaceCache::trusted(*place->read, started_ns)) {
            cache.keep(places.entries[i].name, *place->read, place->row);
            seen[i].identity = place->read;
        }
    }
}

// With the window's cache: reads only what is new or changed.
Json cached_refresh(PlaceCache& cache, const Places& places, std::vector<Seen>& seen) {
    std::vector<std::optional<PlaceRow>> rows(places.entries.size());
    const std::vector<std::size_t> to_read = rows_from_cache(cache, places, seen, rows);
    const auto started_ns = static_cast<std::int64_t>(platform::unix_time_ms()) * 1'000'000;
    if (!to_read.empty()) read_places_in_parallel(places, to_read, rows);
    keep_read(cache, places, to_read, rows, started_ns, seen);
    cache.end_refresh(to_read.size());
    return answer(rows, sorted_order(rows));
}

}  // namespace

Json list_projects(const Context& context) {
    PlaceCache* const cache = context.place_cache.get();
    const auto places = open_places(context, cache);
    if (!places) return Json::array();
    if (!cache) return full_read(*places);
    std::vector<Seen> seen = see_entries(*places);
    return cached_refresh(*cache, *places, seen);
}

std::string list_projects_text(const Context& context) {
    PlaceCache* const cache = context.place_cache.get();
    if (!cache) return to_json_text(list_projects(context));
    const auto places = open_places(context, cache);
    if (!places) return to_json_text(Json::array());
    std::vector<Seen> seen = see_entries(*places);
    if (auto text = cache->unchanged_answer(places->entries, seen)) return std::move(*text);
    std::string text = to_json_text(cached_refresh(*cache, *places, seen));
    cache->keep_answer(places->entries, seen, text);
    return text;
}

}  // namespace tarnwick
