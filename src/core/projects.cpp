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
    std::optional<platform::FileIdentity> read;  // of the scripts.json read for this row
};

// Each reading thread keeps one reader and one file buffer for all its files.
struct PlaceReader {
    ScriptsReader scripts;
    std::string buffer;
};

// Rows with an updatedAt first, the greatest text first; ties by placeId.
// std::string compares as unsigned bytes, a prefix being the smaller.
bool comes_before(const PlaceRow& a, const PlaceRow& b) {
    const auto& x = a.summary.updated_at;
    const auto& y = b.summary.updated_at;
    if (x.has_value() != y.has_value()) return x.has_value();
    if (x && *x != *y) return *x > *y;
    return a.place_id < b.place_id;
}

// The row of a place folder with its figures.
PlaceRow place_row(const std::filesystem::path& entry, const std::string& repos, ScriptsSummary summary) {
    PlaceRow row;
    row.place_id = path_text(platform::path_to_text(entry.filename()));
    // The repository folder is named by the place's text form.
    const std::string repo_dir = join_path(repos, row.place_id, platform::path_separator());
    row.repo_dir = path_text(repo_dir);
    row.summary = std::move(summary);
    row.place_dir = path_text(platform::path_to_text(entry));
    row.has_repo = platform::path_exists(platform::path_from_text(repo_dir));
    return row;
}

// One entry of the cache folder, its scripts.json read: nullopt when it is
// not a folder. An unreadable or malformed file gives zero figures.
std::optional<PlaceRow> read_place(PlaceReader& reader, const std::filesystem::path& entry, const std::string& repos) {
    if (!platform::is_folder(entry)) return std::nullopt;
    const auto read = platform::read_file_with_identity(entry / "scripts.json", reader.buffer);
    ScriptsSummary summary;
    if (read) summary = reader.scripts.summarize(reader.buffer).value_or(ScriptsSummary{});
    PlaceRow row = place_row(entry, repos, std::move(summary));
    if (read) row.read = read.value();
    return row;
}

// The rows of the entries whose scripts.json the cache holds unchanged
// (a scripts.json found shows the entry is a folder without asking again);
// gives the indexes of the others, to be read.
std::vector<std::size_t> rows_from_cache(PlaceCache& cache, const std::vector<std::filesystem::path>& entries, const std::string& repos,
                                         std::vector<std::optional<PlaceRow>>& rows) {
    std::vector<std::size_t> to_read;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::filesystem::path file = entries[i] / "scripts.json";
        if (const auto identity = platform::file_identity(file)) {
            if (auto kept = cache.take(file, *identity)) {
                rows[i] = place_row(entries[i], repos, std::move(*kept));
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
void read_places_in_parallel(const std::vector<std::filesystem::path>& entries, const std::vector<std::size_t>& indexes,
                             const std::string& repos, std::vector<std::optional<PlaceRow>>& rows) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        PlaceReader reader;
        for (std::size_t i = next++; i < indexes.size(); i = next++) rows[indexes[i]] = read_place(reader, entries[indexes[i]], repos);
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
    PlaceCache* const cache = context.place_cache.get();
    if (cache) cache->begin_refresh();
    auto entries = platform::list_folder(platform::path_from_text(place_cache_dir(context)));
    Json list = Json::array();
    if (!entries) {
        if (cache) cache->end_refresh(0);
        return list;
    }

    // Without a cache every entry is read; with one, only what changed.
    const std::string repos = repos_dir(context);
    std::vector<std::optional<PlaceRow>> rows(entries.value().size());
    std::vector<std::size_t> to_read;
    if (cache) {
        to_read = rows_from_cache(*cache, entries.value(), repos, rows);
    } else {
        to_read.resize(rows.size());
        for (std::size_t i = 0; i < to_read.size(); ++i) to_read[i] = i;
    }
    const auto started_ns = static_cast<std::int64_t>(platform::unix_time_ms()) * 1'000'000;
    if (!to_read.empty()) read_places_in_parallel(entries.value(), to_read, repos, rows);
    if (cache) {
        for (const std::size_t i : to_read) {
            const auto& row = rows[i];
            if (row && row->read && PlaceCache::trusted(*row->read, started_ns)) {
                cache->keep(entries.value()[i] / "scripts.json", KnownFile{*row->read, row->summary});
            }
        }
        cache->end_refresh(to_read.size());
    }

    std::vector<PlaceRow> places;
    places.reserve(rows.size());
    for (auto& row : rows) {
        if (row) places.push_back(std::move(*row));
    }
    // Rows stand in listing order before the sort, whichever thread read them.
    std::stable_sort(places.begin(), places.end(), comes_before);
    for (const PlaceRow& row : places) list.push_back(to_json(row));
    return list;
}

}  // namespace tarnwick
