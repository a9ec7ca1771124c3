#pragma once
// Revisions named as git names them, and the commits they reach: the sets behind
// "which commits went into this release" (git's A..B) and merge bases.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "lorvo/git/commit.h"
#include "lorvo/git/repository.h"

namespace lorvo::git {

// The commit a revision names: a branch, a tag (annotated tags are followed to their
// commit), a full or abbreviated id, HEAD, or any suffixed form git reads (`HEAD~3`,
// `v1.0^2`). Fails with a text naming the revision when it names no commit.
Result<ObjectId> resolve_revision(const Repository& repo, std::string_view revision);

// Every best common ancestor of `a` and `b`, as `git merge-base --all` lists them;
// none when they share no history.
Result<std::vector<ObjectId>> merge_bases(const Repository& repo, const ObjectId& a, const ObjectId& b);

// The commits reachable from any of `tips` and from none of `hidden` (git's
// `hidden..tips`), in breadth-first order from the tips: each tip first, then
// commits in the order they are first reached, parents in the order their commit
// lists them. The hidden side is walked newest first only as deep as it can still
// hide a commit of the range, as git's own range walk does.
Result<std::vector<ObjectId>> range_commits(const Repository& repo, const std::vector<ObjectId>& tips,
                                            const std::vector<ObjectId>& hidden);

// Every commit reachable from `tip`, itself included.
Result<std::unordered_set<ObjectId, ObjectIdHash>> reachable_commits(const Repository& repo, const ObjectId& tip);

}  // namespace lorvo::git
