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
#include "core/place_cache/scripts_summary.h"
#include "platform/platform.h"

namespace tarnwick {
namespace {

struct PlaceRow {
    std::string place_id;  // as text
    std::string place_dir;
    std::string repo_dir;
    bool has_repo = false;
    ScriptsSummary summary;
    std::optional<KnownFile> known;  // to keep for the next refresh
    bool read = false;               // scripts.json was read, not taken from the cache
};

// Each reading thread keeps one reader and one file buffer for all its files.
struct PlaceReader {
    ScriptsReader scripts;
    std::string buffer;
};

// What a refresh shares between its threads: the cache (none for a full
// read) and the moment it began.
struct Refresh {
    const PlaceCache* cache = nullptr;
    std::int64_t started_ns = 0;
};

// Reads the place's scripts.json into the row; an unreadable or malformed
// one leaves zero figures. A cached summary is taken when the file's
// identity is unchanged; a freshly read one is kept when it can be trusted.
void read_summary(PlaceReader& reader, const std::filesystem::path& file, const std::optional<platform::FileIdentity>& identity,
                  const Refresh& refresh, PlaceRow& row) {
    if (identity && refresh.cache) {
        if (auto kept = refresh.cache->summary_of(file, *identity)) {
            row.summary = std::move(*kept);
            row.known = KnownFile{*identity, row.summary};
            return;
        }
    }
    row.read = true;
    const auto read = platform::read_file_with_identity(file, reader.buffer);
    if (!read) return;
    row.summary = reader.scripts.summarize(reader.buffer).value_or(ScriptsSummary{});
    if (refresh.cache && PlaceCache::trusted(read.value(), refresh.started_ns)) row.known = KnownFile{read.value(), row.summary};
}

// Rows with an updatedAt first, the greatest text first; ties by placeId.
// std::string compares as unsigned bytes, a prefix being the smaller.
bool comes_before(const PlaceRow& a, const PlaceRow& b) {
    const auto& x = a.summary.updated_at;
    const auto& y = b.summary.updated_at;
    if (x.has_value() != y.has_value()) return x.has_value();
    if (x && *x != *y) return *x > *y;
    return a.place_id < b.place_id;
}

// One entry of the cache folder: nullopt when it is not a folder. With a
// cache, the file's identity comes first: a scripts.json found inside
// shows the entry is a folder without asking again.
std::optional<PlaceRow> read_place(PlaceReader& reader, const std::filesystem::path& entry, const std::string& repos,
                                   const Refresh& refresh) {
    const std::filesystem::path file = entry / "scripts.json";
    const std::optional<platform::FileIdentity> identity = refresh.cache ? platform::file_identity(file) : std::nullopt;
    if (!identity && !platform::is_folder(entry)) return std::nullopt;
    PlaceRow row;
    row.place_id = path_text(platform::path_to_text(entry.filename()));
    // The repository folder is named by the place's text form.
    const std::string repo_dir = join_path(repos, row.place_id, platform::path_separator());
    row.repo_dir = path_text(repo_dir);
    read_summary(reader, file, identity, refresh, row);
    row.place_dir = path_text(platform::path_to_text(entry));
    row.has_repo = platform::path_exists(platform::path_from_text(repo_dir));
    return row;
}

// Reads every entry into the row of the same index, on as many threads as
// the machine has cores (each with its own reader), taking entries one at a
// time so that a large place does not hold up the rest. Every thread ends
// before this returns.
void read_places_in_parallel(const std::vector<std::filesystem::path>& entries, const std::string& repos, const Refresh& refresh,
                             std::vector<std::optional<PlaceRow>>& rows) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        PlaceReader reader;
        for (std::size_t i = next++; i < entries.size(); i = next++) rows[i] = read_place(reader, entries[i], repos, refresh);
    };
    const std::size_t threads = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), entries.size());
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

Json to_json(const PlaceRow& row) {
    Json summary = Json::object();
    summary["placeId"] = row.place_id;
    summary["placeDir"] = row.place_dir;
    summary["repoDir"] = row.repo_dir;
    summary["hasRepo"] = row.has_repo;
    summary["scriptsCount"] = row.summary.scripts_count;
    summary["totalBytes"] = row.summary.total_bytes;
    summary["updatedAt"] = row.summary.updated_at ? Json(*row.summary.updated_at) : Json(nullptr);
    return summary;
}

}  // namespace

Json list_projects(const Context& context) {
    auto entries = platform::list_folder(platform::path_from_text(place_cache_dir(context)));
    Json list = Json::array();
    if (!entries) {
        if (context.place_cache) context.place_cache->keep({}, 0);
        return list;
    }

    const std::string repos = repos_dir(context);
    const Refresh refresh{context.place_cache.get(), static_cast<std::int64_t>(platform::unix_time_ms()) * 1'000'000};
    std::vector<std::optional<PlaceRow>> rows(entries.value().size());
    read_places_in_parallel(entries.value(), repos, refresh, rows);

    std::vector<PlaceRow> places;
    places.reserve(rows.size());
    std::vector<std::pair<std::filesystem::path, KnownFile>> known;
    std::size_t files_read = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i]) continue;
        files_read += rows[i]->read ? 1 : 0;
        if (rows[i]->known) known.emplace_back(entries.value()[i] / "scripts.json", std::move(*rows[i]->known));
        places.push_back(std::move(*rows[i]));
    }
    if (context.place_cache) context.place_cache->keep(std::move(known), files_read);
    // Rows stand in listing order before the sort, whichever thread read them.
    std::stable_sort(places.begin(), places.end(), comes_before);
    for (const PlaceRow& row : places) list.push_back(to_json(row));
    return list;
}

}  // namespace tarnwick
