#pragma once
#include "lorvo/core/value.h"

namespace lorvo::core {

// Every value kind derives from KindedValue<Kind>, which answers `kind()` from
// `Kind::kKind` so the tag and the class cannot disagree.
template <typename Derived>
class KindedValue : public Value {
 public:
  ValueKind kind() const override { return Derived::kKind; }
};

}  // namespace lorvo::core
