#pragma once
// What the window remembers of the places it has read: each place's
// finished row with the identity of the scripts.json it came from, so that
// a refresh reads again only files that are new or changed, and builds
// nothing again for the rest; and the text of the last answer with what the
// refresh saw of each entry, so that a refresh that sees the same hands that
// text back whole. One entry per place of the last listing, so memory
// follows the number of places.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/json/json.h"
#include "platform/platform.h"

namespace tarnwick {

class PlaceCache {
public:
    using Name = std::filesystem::path::string_type;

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
    // mention. `folders` names the place and repository folders the rows
    // come from; when it differs from the last refresh's, everything kept is
    // forgotten first. Refreshes that overlap still answer right, but may
    // forget places and read them again.
    void begin_refresh(const std::string& folders);

    // The row kept for the place folder `name` when its scripts.json still
    // has `identity`; the place stays known.
    std::optional<Json> take(const Name& name, const platform::FileIdentity& identity);

    // Keeps the row of a place whose scripts.json was just read (and
    // trusted).
    void keep(const Name& name, const platform::FileIdentity& identity, Json row);

    // `entries_read` is how many entries the refresh read rather than took.
    // Forgets the answer kept by keep_answer: a refresh that ends here may
    // have changed which places are kept.
    void end_refresh(std::size_t entries_read);

    // What a refresh sees of one entry of the cache folder before reading
    // anything: the identity of its scripts.json (none for an entry that is
    // no folder, or whose file has none) and whether its repository exists.
    struct Seen {
        std::optional<platform::FileIdentity> identity;
        bool has_repo = false;
    };

    // The text of the last answer, when `entries` (a listing, in its order)
    // and what was seen of each are exactly those it was made from: the
    // same names and kinds in the same order, the same identities and the
    // same hasRepo. Nothing is read then, and the places kept stay as they
    // are.
    std::optional<std::string> unchanged_answer(const std::vector<platform::FolderEntry>& entries, const std::vector<Seen>& seen);

    // After end_refresh: keeps the answer's text with the listing and what
    // was seen of each entry, the identity being that of the file each row
    // came from. Kept only when every entry of a kind other than `other` has
    // an identity, that is when every place's row came from a file that is
    // kept here; otherwise the next refresh builds its answer again.
    void keep_answer(const std::vector<platform::FolderEntry>& entries, const std::vector<Seen>& seen, std::string text);

    std::size_t size() const;
    // How many entries the last refresh read (or tried to) rather than took
    // from here.
    std::size_t files_read() const;

private:
    struct Entry {
        platform::FileIdentity identity;
        Json row;
        std::uint64_t refresh = 0;  // the last refresh that listed it
    };

    // One entry of the listing the kept answer was made from.
    struct Listed {
        Name name;
        platform::EntryKind kind = platform::EntryKind::unknown;
        Seen seen;
    };

    void mark_listed(Entry& entry);
    bool same_listing(const std::vector<platform::FolderEntry>& entries, const std::vector<Seen>& seen) const;

    mutable std::mutex mutex_;
    std::string folders_;
    std::unordered_map<Name, Entry> places_;
    std::uint64_t refresh_ = 0;
    std::size_t listed_ = 0;  // entries this refresh took or kept
    std::size_t files_read_ = 0;
    std::vector<Listed> answer_listing_;  // in listing order
    std::optional<std::string> answer_text_;
};

}  // namespace tarnwick
