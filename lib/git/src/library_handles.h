#pragma once
// Handles of the git library owned like any other resource: each is released
// by the library's own free function when its owner goes, thrown past or not.
#include <git2.h>

#include <memory>

namespace lorvo::git::detail {

template <auto Free>
struct LibraryFree {
  template <typename T>
  void operator()(T* handle) const noexcept {
    Free(handle);
  }
};

using OwnedReference = std::unique_ptr<git_reference, LibraryFree<git_reference_free>>;
using OwnedReferenceIterator = std::unique_ptr<git_reference_iterator, LibraryFree<git_reference_iterator_free>>;
using OwnedObject = std::unique_ptr<git_object, LibraryFree<git_object_free>>;
using OwnedOdb = std::unique_ptr<git_odb, LibraryFree<git_odb_free>>;
using OwnedOdbObject = std::unique_ptr<git_odb_object, LibraryFree<git_odb_object_free>>;
using OwnedConfig = std::unique_ptr<git_config, LibraryFree<git_config_free>>;
using OwnedConfigEntry = std::unique_ptr<git_config_entry, LibraryFree<git_config_entry_free>>;

}  // namespace lorvo::git::detail
