// list_projects over two generated caches, each against floors measured in
// the same run:
//   - 100 places whose scripts.json files total about 110 MB: a cold read
//     (no place cache) on each path of the structure pass this processor
//     runs, against reading the same bytes raw (the floor), and a plain
//     nlohmann::json parse;
//   - 10,000 places with small scripts.json files: a cold read against
//     listing the cache folder and reading the same files;
//   - both caches again, unchanged since the window's last refresh: the
//     refresh against listing the folder and getting each file's identity.
// Every third place has a repository folder.

#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_util.h"
#include "core/layout.h"
#include "core/place_cache/json_structure.h"
#include "core/place_cache/place_cache.h"
#include "core/projects.h"
#include "platform/platform.h"
#include "support/test_support.h"

using namespace tarnwick;

namespace {

constexpr int places = 100;
constexpr std::size_t bytes_per_place = 1'100'000;  // 100 places: about 110 MB

// One place's scripts.json: scripts with Luau source text (escapes, quotes,
// non-ASCII) the way the daemon's cache holds them.
std::string make_scripts_json(int place) {
    std::string text = "{\"placeId\":\"" + std::to_string(place) + "\",\"updatedAt\":\"2024-05-" + std::to_string(10 + place % 20) +
                       "T10:00:00Z\",\"scripts\":[";
    int index = 0;
    while (text.size() < bytes_per_place) {
        if (index > 0) text += ',';
        std::string source;
        for (int line = 0; line < 60; ++line) {
            source += "local value" + std::to_string(line) + " = game:GetService(\\\"Players\\\").LocalPlayer -- caf\xC3\xA9 \\t" +
                      std::to_string(index * line) + "\\n";
        }
        text += "{\"id\":\"" + std::to_string(place) + "-" + std::to_string(index) + "\",\"path\":\"ServerScriptService.Folder.Script" +
                std::to_string(index) + "\",\"className\":\"Script\",\"size\":" + std::to_string(source.size()) +
                ",\"deleted\":" + (index % 17 == 0 ? "true" : "false") + ",\"source\":\"" + source + "\"}";
        ++index;
    }
    return text + "]}";
}

// A small place: a handful of scripts without their sources, as the daemon
// writes for a place it has only just seen.
std::string make_small_scripts_json(int place) {
    std::string text = "{\"placeId\":\"" + std::to_string(place) + "\",\"updatedAt\":\"2024-05-" + std::to_string(10 + place % 20) +
                       "T10:" + std::to_string(10 + place % 50) + ":00Z\",\"scripts\":[";
    for (int index = 0; index < 1 + place % 6; ++index) {
        if (index > 0) text += ',';
        text += "{\"id\":\"" + std::to_string(index) + "\",\"path\":\"ServerScriptService.Script" + std::to_string(index) +
                "\",\"className\":\"Script\",\"size\":" + std::to_string(100 + index * 37) + ",\"deleted\":false}";
    }
    return text + "]}";
}

constexpr int small_places = 10'000;

// Runs per step: 7 for cold reads and 15 for refreshes unless the command
// line gives a number (runs under Wine take long).
int runs_given = 0;
int runs(int usual) { return runs_given > 0 ? runs_given : usual; }

// Sets every scripts.json's write time an hour back: a cache the daemon
// wrote a while ago, which a refresh may trust.
void age_files(const std::filesystem::path& cache) {
    const auto places = platform::list_folder(cache).value();
    for (const auto& place : places) {
        std::filesystem::last_write_time(place / "scripts.json", std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }
}

// Repository folders for every third place, as a user who has opened some
// of them in the agent has.
void add_repos(const Context& context, int first_place, int count) {
    for (int place = first_place; place < first_place + count; place += 3) {
        const auto repo = platform::path_from_text(test::join(repos_dir(context), std::to_string(place)));
        if (!platform::create_folders(repo)) std::exit(1);
    }
}

// A refresh of an unchanged cache against its floor: listing the cache
// folder and getting each scripts.json's identity, relative to the open
// folder as the refresh does, through one reused name. Printed beside it:
// the same by full paths, and the floor with the one listing of the repos
// folder that every refresh needs for hasRepo. The refresh is the
// command's path, the answer as JSON text, since that is what the window
// runs.
void bench_refresh(const Context& context) {
    const auto cache = platform::path_from_text(place_cache_dir(context));
    age_files(cache);
    Context window = context;
    window.place_cache = std::make_shared<PlaceCache>();
    std::size_t sink = list_projects_text(window).size();  // the window's first, full read
    const auto file = std::filesystem::path("scripts.json").native();
    std::filesystem::path::string_type relative;
    const auto list_and_identify = [&] {
        const auto folder = platform::OpenFolder::open(cache).value();
        for (const auto& entry : folder.list().entries) {
            relative.assign(entry.name);
            relative += std::filesystem::path::preferred_separator;
            relative += file;
            sink += folder.file_identity(relative)->size;
        }
    };
    const auto by_full_paths = [&] {
        const auto places = platform::list_folder(cache).value();
        for (const auto& place : places) sink += platform::file_identity(place / "scripts.json")->size;
    };
    const auto repos = platform::path_from_text(repos_dir(context));
    const auto with_repos_listing = [&] {
        list_and_identify();
        sink += platform::OpenFolder::open(repos).value().list().entries.size();
    };
    const auto refresh = [&] { sink += list_projects_text(window).size(); };
    const auto medians = bench::interleaved_medians(runs(15), {list_and_identify, by_full_paths, with_repos_listing, refresh});
    std::printf("%-28s %10s\n", "list and identity (floor)", bench::fixed(medians[0] * 1e3, 2).c_str());
    std::printf("%-28s %10s\n", "the same by full paths", bench::fixed(medians[1] * 1e3, 2).c_str());
    std::printf("%-28s %10s\n", "floor and repos listing", bench::fixed(medians[2] * 1e3, 2).c_str());
    std::printf("%-28s %10s   (files read: %zu)\n", "refresh, nothing changed", bench::fixed(medians[3] * 1e3, 2).c_str(),
                window.place_cache->files_read());
    std::printf("refresh / list and identity:    %sx the time (goal: at most 1.3x); %sx by full paths, %sx floor and repos listing\n",
                bench::fixed(medians[3] / medians[0], 2).c_str(), bench::fixed(medians[3] / medians[1], 2).c_str(),
                bench::fixed(medians[3] / medians[2], 2).c_str());
    if (sink == 0) std::exit(1);
}

// The many-places cache: list_projects against listing and reading alone.
void bench_many_small_places() {
    test::TempDir root;
    test::TestContext test = test::make_test_context(root.path(), test::unused_port());
    const Context& context = test.context;
    std::size_t total_bytes = 0;
    for (int place = 0; place < small_places; ++place) {
        const std::string folder = test::join(place_cache_dir(context), std::to_string(2000000 + place));
        const std::string text = make_small_scripts_json(place);
        test::write_text(test::join(folder, "scripts.json"), text);
        total_bytes += text.size();
    }
    add_repos(context, 2000000, small_places);
    std::printf("\ncache: %d places, %.1f MB of small scripts.json files\n", small_places, static_cast<double>(total_bytes) / 1e6);

    const auto cache = platform::path_from_text(place_cache_dir(context));
    std::size_t sink = 0;
    std::string buffer;
    const auto list_and_read = [&] {
        const auto places = platform::list_folder(cache).value();
        for (const auto& place : places) {
            if (platform::read_file_into(place / "scripts.json", buffer)) sink += buffer.size();
        }
    };
    const auto list = [&] { sink += list_projects(context).size(); };
    const auto medians = bench::interleaved_medians(runs(7), {list_and_read, list});
    std::printf("%-28s %10s\n", ("step (median of " + std::to_string(runs(7)) + ")").c_str(), "ms");
    std::printf("%-28s %10s\n", "list and read (floor)", bench::fixed(medians[0] * 1e3, 1).c_str());
    std::printf("%-28s %10s\n", "list_projects", bench::fixed(medians[1] * 1e3, 1).c_str());
    std::printf("list_projects / list and read: %sx the time (goal: at most 2x)\n", bench::fixed(medians[1] / medians[0], 2).c_str());
    if (sink == 0) std::exit(1);
    bench_refresh(context);
}

// The cache of 100 large places: cold reads on each path, then the refresh.
void bench_large_places() {
    test::TempDir root;
    test::TestContext test = test::make_test_context(root.path(), test::unused_port());
    const Context& context = test.context;

    std::vector<std::filesystem::path> files;
    std::size_t total_bytes = 0;
    for (int place = 0; place < places; ++place) {
        const std::string folder = test::join(place_cache_dir(context), std::to_string(1000000 + place));
        const std::string file = test::join(folder, "scripts.json");
        const std::string text = make_scripts_json(place);
        test::write_text(file, text);
        files.push_back(platform::path_from_text(file));
        total_bytes += text.size();
    }
    add_repos(context, 1000000, places);
    const double megabytes = static_cast<double>(total_bytes) / 1e6;
    std::printf("cache: %d places, %.1f MB of scripts.json\n", places, megabytes);

    std::size_t sink = 0;
    // Raw reads into one buffer, as list_projects reads (a new buffer per
    // file costs more than the read itself under Wine).
    std::string buffer;
    const auto raw = [&] {
        for (const auto& file : files) {
            if (platform::read_file_into(file, buffer)) sink += buffer.size();
        }
    };
    const auto nlohmann_parse = [&] {
        for (const auto& file : files) {
            const auto json = nlohmann::json::parse(platform::read_file(file).value());
            sink += json["scripts"].size();
        }
    };
    // A cold read on each path: list_projects without a place cache.
    std::vector<StructurePath> paths;
    std::vector<std::function<void()>> steps = {raw, nlohmann_parse};
    for (const StructurePath path : all_structure_paths) {
        if (!structure_path_runs_here(path)) continue;
        paths.push_back(path);
        steps.push_back([&, path] {
            force_structure_path(path);
            sink += list_projects(context).size();
        });
    }
    const auto medians = bench::interleaved_medians(runs(7), steps);
    const double raw_s = medians[0], nlohmann_s = medians[1];
    std::printf("%-28s %10s %10s\n", ("step (median of " + std::to_string(runs(7)) + ")").c_str(), "ms", "MB/s");
    std::printf("%-28s %10s %10s\n", "read raw (floor)", bench::fixed(raw_s * 1e3, 1).c_str(), bench::fixed(megabytes / raw_s, 0).c_str());
    std::printf("%-28s %10s %10s\n", "nlohmann::json parse", bench::fixed(nlohmann_s * 1e3, 1).c_str(),
                bench::fixed(megabytes / nlohmann_s, 0).c_str());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const double list_s = medians[2 + i];
        const std::string name = "list_projects, " + std::string(structure_path_name(paths[i]));
        std::printf("%-28s %10s %10s   %sx raw read%s\n", name.c_str(), bench::fixed(list_s * 1e3, 1).c_str(),
                    bench::fixed(megabytes / list_s, 0).c_str(), bench::fixed(list_s / raw_s, 2).c_str(),
                    paths[i] == StructurePath::bytewise ? "" : " (goal: at most 2x)");
    }
    std::printf("nlohmann parse / list_projects on the fastest path: %sx faster\n", bench::fixed(nlohmann_s / medians[2], 2).c_str());
    force_structure_path(paths.front());
    std::printf("\nthe same cache, unchanged since the last refresh:\n");
    bench_refresh(context);
    if (sink == 0) std::exit(1);
}

}  // namespace

// Either cache alone when named ("large" or "small"), both by default, and
// optionally the runs per step: the 10,000-place cache takes long under Wine.
int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "all";
    if (argc > 2) runs_given = std::atoi(argv[2]);
    if ((only != "all" && only != "large" && only != "small") || argc > 3 || (argc > 2 && runs_given < 1)) {
        std::fprintf(stderr, "usage: bench_projects [all|large|small] [runs]\n");
        return 2;
    }
    if (only != "small") bench_large_places();
    if (only != "large") bench_many_small_places();
    return 0;
}
