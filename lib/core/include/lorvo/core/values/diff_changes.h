#pragma once
// The changed entries of one diff. It prints as a count, is never equal to anything
// (not even itself) and has no ordering and no operators.
#include <memory>

#include "lorvo/core/diff_change.h"
#include "lorvo/core/values/kinded.h"

namespace lorvo::core {

class DiffChangesValue final : public KindedValue<DiffChangesValue> {
 public:
  static constexpr ValueKind kKind = ValueKind::DiffChanges;
  explicit DiffChangesValue(DiffChangeList changes, std::shared_ptr<const DiffContentSource> source = nullptr)
      : changes(std::move(changes)), source(std::move(source)) {}

  ValuePtr clone_box() const override;
  std::string literal() const override;
  bool equals(const Value& other) const override;
  Ordering compare(const Value& other) const override;
  ast::TypePtr data_type() const override;

  // The bytes of `change`'s current side: its own content when it carries one,
  // else what the source reads for its content id, else empty; none when the
  // source cannot read them.
  std::optional<std::string> content_of(const DiffChange& change) const;

  DiffChangeList changes;
  std::shared_ptr<const DiffContentSource> source;  // may be null
};

}  // namespace lorvo::core
