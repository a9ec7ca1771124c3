/*
 * Carries a list of changes and an optional source from which the content of a change can be read
 * later by id. Such a value never compares equal and never takes a place in an order.
 */
#include "lorvo/core/values/diff_changes.h"

#include "lorvo/ast/types.h"
#include "lorvo/format_message.h"

namespace lorvo::core {

ValuePtr DiffChangesValue::clone_box() const { return std::make_unique<DiffChangesValue>(changes, source); }

std::string DiffChangesValue::literal() const { return format_message("{} Changes", changes.size()); }

// Always false, so a value is not even equal to itself.
bool DiffChangesValue::equals(const Value&) const { return false; }

Ordering DiffChangesValue::compare(const Value&) const { return Ordering::None; }

ast::TypePtr DiffChangesValue::data_type() const { return ast::make_diff_changes_type(); }

std::optional<std::string> DiffChangesValue::content_of(const DiffChange& change) const {
  // Stored content wins when it is non-empty. With no id or no source, the stored (possibly empty)
  // content is returned as is.
  if (!change.content.empty() || !change.content_id || !source) return change.content;
  return source->read(*change.content_id);
}

}  // namespace lorvo::core
