#pragma once
// An owning pointer to a polymorphic object that copies like a value: a copy asks the
// object for a deep copy of itself through its virtual `clone_box()`, so a record that
// holds these can keep its compiler-made copy operations. Moves and null behave as
// with std::unique_ptr, from which it is built.
#include <concepts>
#include <cstddef>
#include <memory>
#include <utility>

namespace lorvo::ast {

template <typename T>
class ClonePtr {
 public:
  ClonePtr() noexcept = default;
  ClonePtr(std::nullptr_t) noexcept {}
  template <typename U>
    requires std::convertible_to<U*, T*>
  ClonePtr(std::unique_ptr<U> owned) noexcept : owned_(std::move(owned)) {}

  ClonePtr(const ClonePtr& other) : owned_(other ? other->clone_box().release() : nullptr) {}
  ClonePtr(ClonePtr&&) noexcept = default;
  ClonePtr& operator=(const ClonePtr& other) {
    if (this != &other) owned_.reset(other ? other->clone_box().release() : nullptr);
    return *this;
  }
  ClonePtr& operator=(ClonePtr&&) noexcept = default;
  ~ClonePtr() = default;

  T* get() const noexcept { return owned_.get(); }
  T& operator*() const noexcept { return *owned_; }
  T* operator->() const noexcept { return owned_.get(); }
  explicit operator bool() const noexcept { return owned_ != nullptr; }
  // Hands the object over to the caller, leaving this null.
  T* release() noexcept { return owned_.release(); }

  friend bool operator==(const ClonePtr& p, std::nullptr_t) noexcept { return !p; }

 private:
  std::unique_ptr<T> owned_;
};

}  // namespace lorvo::ast
