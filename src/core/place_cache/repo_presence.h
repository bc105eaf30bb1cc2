#pragma once
// Whether data_dir/repos/<placeId> exists, for every place of one listing,
// from one listing of the repos folder rather than a look per place. The
// answer is the one a look at the path would give (it exists when the file
// system returns metadata for it, following links): only names the listing
// answers for certain are taken from it, the rest are looked at.

#include <string>
#include <unordered_set>

#include "platform/platform.h"

namespace tarnwick {

class RepoPresence {
public:
    // Lists `repos_dir` (text) once.
    explicit RepoPresence(std::string repos_dir);

    // Whether the repository folder of the place whose folder is named
    // `name` exists. The repository is named by the name's text form, which
    // is made only when the path has to be looked at.
    bool exists(const std::filesystem::path::string_type& name) const;

private:
    enum class Mode {
        none,      // the repos folder is missing or no folder: nothing inside it exists
        listed,    // its full listing is at hand
        look_each  // it could not be listed whole: every place takes a look
    };

    bool look(const std::filesystem::path::string_type& name) const;

    std::string repos_dir_;
    Mode mode_ = Mode::look_each;
    std::unordered_set<std::filesystem::path::string_type> present_;  // plain entries: they exist
    std::unordered_set<std::filesystem::path::string_type> to_look_;  // links and entries of no known kind
};

}  // namespace tarnwick
