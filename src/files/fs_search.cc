/*
 * Searches a folder tree by case-folded name. The shared walk folds each entry's name into a
 * reused buffer, keeps the entries whose folded name contains the folded query, and hands each one
 * to a details function that builds its record. The two entry points differ only in that function:
 * a plain stat of the entry, or the listing's view, which follows links within the authorized
 * folders. The page command resolves its folder first and caps the matches at the page limit.
 */
#include "files/fs_search.h"

#include "common/case_fold.h"
#include "common/tree_walk.h"
#include "core/app.h"
#include "files/files_state.h"
#include "files/path_check.h"

namespace mirval::files {

namespace {

// `details` gives a match's record from the entry `at_name` of the open folder `dir_fd`.
template <typename Details>
std::vector<FileStat> search_tree(const std::string& root, std::string_view query,
                                  std::size_t max_matches, const ProgramFolders& hidden,
                                  const Details& details) {
  std::vector<FileStat> matches;
  // Returns before walking, because the limit is only checked after a match is added, so a limit
  // of zero would still keep one.
  if (max_matches == 0) return matches;
  const std::string needle = fold_case(query);
  std::string buffer;  // reused, so ASCII names cost no allocation
  walk_tree(root, [&](const WalkEntry& entry) {
    // Checked before the name, so a program folder is neither matched nor entered.
    if (entry.kind == EntryKind::Directory &&
        hidden.is_folder_at(entry.path, entry.dir_fd, entry.at_name))
      return WalkStep::Skip;
    fold_case(entry.name, buffer);
    if (buffer.find(needle) == std::string::npos) return WalkStep::Continue;
    matches.push_back(details(entry.path, entry.dir_fd, entry.at_name));
    // With a limit of 500, adding the 500th match stops the walk, so a 501st is never looked at.
    return matches.size() >= max_matches ? WalkStep::Stop : WalkStep::Continue;
  });
  return matches;
}

}  // namespace

std::vector<FileStat> search_entries(const std::string& root, std::string_view query,
                                     std::size_t max_matches, const ProgramFolders& hidden) {
  return search_tree(root, query, max_matches, hidden, stat_entry_at);
}

std::vector<FileStat> search_authorized(App& app, const std::string& root, std::string_view query,
                                        std::size_t max_matches) {
  return search_tree(root, query, max_matches, app.state<FilesState>()->program,
                     [&](const std::string& path, int dir_fd, const char* at_name) {
                       return listed_entry(app, path, dir_fd, at_name);
                     });
}

Result<ordered_json> fs_search(App& app, std::string dir, std::string query) {
  // The folder must exist inside an authorized folder; otherwise the resolver's error is the
  // reply, and nothing is walked.
  const std::string root = TRY(resolve_authorized_path(app, dir, PathMode::MustExist));
  ordered_json out = ordered_json::array();
  for (const auto& match : search_authorized(app, root, query, MAX_PAGE_SEARCH_MATCHES))
    out.push_back(stat_json(match));
  return out;
}

}  // namespace mirval::files
