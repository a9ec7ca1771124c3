/*
 * Implements commit_conventional, which cuts a commit title's type prefix, and registers it on one
 * scalar registrar before adding the diff and revision function families.
 */
#include "lorvo/provider/commit_functions.h"

#include "lorvo/ast/types.h"
#include "lorvo/provider/diff_functions.h"
#include "lorvo/provider/revision_functions.h"
#include "lorvo/std/arguments.h"

namespace lorvo::provider {

core::ValuePtr commit_conventional(core::ValueList& arguments) {
  const auto* title = stdlib::text_arg(arguments, 0);
  // A Null or non-text first argument gives Null, not empty text.
  if (!title) return stdlib::make_null();
  // Only the first colon counts, so `fix: a: b` yields `fix`, and `: x` yields an empty prefix.
  const auto colon = title->find(':');
  return stdlib::make_text(colon == std::string::npos ? std::string() : title->substr(0, colon));
}

void register_git_functions(stdlib::ScalarRegistrar& registrar) {
  registrar.add("commit_conventional", commit_conventional,
                core::Signature(ast::make_type_list(ast::make_text_type()), ast::make_text_type()),
                "The type part of a conventional commit title, the text before its first colon (`feat(cli)` of "
                "`feat(cli): add -o`); `''` for a title without a colon. Null for Null.");
  register_diff_functions(registrar);
  register_revision_functions(registrar);
}

}  // namespace lorvo::provider
