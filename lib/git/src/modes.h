/*
 * Classifies a tree entry's mode by its file-type bits alone, so permission bits never change the
 * answer; is_blob_like accepts regular files and symbolic links.
 */
#pragma once
// The modes of tree entries, as git writes them.
#include <cstdint>

namespace lorvo::git::detail {

// The octal file-type bits: 0100644 & kTypeMask is 0100000, a regular file.
constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kTree = 0040000;
constexpr std::uint32_t kLink = 0120000;
constexpr std::uint32_t kGitlink = 0160000;
constexpr std::uint32_t kRegular = 0100000;

inline bool is_tree(std::uint32_t mode) { return (mode & kTypeMask) == kTree; }
inline bool is_blob_like(std::uint32_t mode) {
  std::uint32_t t = mode & kTypeMask;
  return t == kRegular || t == kLink;
}
inline bool is_regular(std::uint32_t mode) { return (mode & kTypeMask) == kRegular; }
inline bool is_gitlink(std::uint32_t mode) { return (mode & kTypeMask) == kGitlink; }

}  // namespace lorvo::git::detail
