#include <sys/random.h>

#include <cerrno>
#include <cstdint>

#include "lorvo/ast/types.h"
#include "lorvo/std/arguments.h"
#include "lorvo/std/meta_types.h"
#include "lorvo/std/registry.h"

namespace lorvo::stdlib {

using core::Ordering;
using core::ValueList;
using core::ValuePtr;

namespace {

// A value's data type follows from its kind (a NullValue is typed Null, an IntValue
// Int, a FloatValue Float), so the kind tests read the value's kind and build no type
// object per call.
bool is_null(const core::Value& v) { return v.is(core::ValueKind::Null); }

ValuePtr fn_isnull(ValueList& args) {
  const auto* v = argument(args, 0);
  return v ? make_bool(is_null(*v)) : make_null();
}

ValuePtr fn_isnumeric(ValueList& args) {
  const auto* v = argument(args, 0);
  if (!v) return make_null();
  return make_bool(v->is(core::ValueKind::Int) || v->is(core::ValueKind::Float));
}

ValuePtr fn_typeof(ValueList& args) {
  const auto* v = argument(args, 0);
  return v ? make_text(v->data_type()->literal()) : make_null();
}

// Keeps the current choice unless it compares as `replace_when` against a later
// argument: ties keep the earlier argument, and an argument without an ordering
// against the choice (another kind, Null) is passed over.
template <Ordering replace_when>
ValuePtr pick_extreme(ValueList& args) {
  const core::Value* choice = argument(args, 0);
  if (!choice) return make_null();
  for (std::size_t i = 1; i < args.size(); ++i) {
    const auto* candidate = argument(args, i);
    if (candidate && choice->compare(*candidate) == replace_when) choice = candidate;
  }
  return choice->clone_box();
}

// Fills `out` from the kernel's random source; false when it cannot deliver.
bool random_bytes(unsigned char* out, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = getrandom(out + filled, size - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

ValuePtr fn_uuid(ValueList&) {
  unsigned char bytes[16];
  if (!random_bytes(bytes, sizeof bytes)) return make_null();
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0F]);
  }
  return make_text(std::move(text));
}

ValuePtr fn_if(ValueList& args) {
  const auto condition = bool_arg(args, 0);
  const auto* when_true = argument(args, 1);
  const auto* when_false = argument(args, 2);
  if (!condition || !when_true || !when_false) return make_null();
  return (*condition ? when_true : when_false)->clone_box();
}

ValuePtr fn_ifnull(ValueList& args) {
  const auto* value = argument(args, 0);
  const auto* fallback = argument(args, 1);
  if (!value || !fallback) return make_null();
  return (is_null(*value) ? fallback : value)->clone_box();
}

ValuePtr fn_coalesce(ValueList& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto* value = argument(args, i);
    if (value && !is_null(*value)) return value->clone_box();
  }
  return make_null();
}

// Equal as `=` finds them: a value that `=` cannot compare with the second (another
// kind, through an Any-typed argument) is not equal to it.
ValuePtr fn_nullif(ValueList& args) {
  const auto* value = argument(args, 0);
  const auto* other = argument(args, 1);
  if (!value || is_null(*value)) return make_null();
  if (!other || is_null(*other)) return value->clone_box();
  const auto equal = value->perform_eq(*other);
  const auto* answer = equal ? (*equal)->as_if<core::BooleanValue>() : nullptr;
  return answer && answer->value ? make_null() : value->clone_box();
}

core::Signature sig(ast::TypeList params, ast::TypePtr ret) { return core::Signature(std::move(params), std::move(ret)); }

}  // namespace

void register_general_functions(ScalarRegistrar& r) {
  using namespace ast;
  auto any = [] { return make_any_type(); };
  auto two_or_more = [&] { return make_type_list(any(), any(), make_varargs_type(any())); };
  r.add("coalesce", fn_coalesce,
        sig(make_type_list(any(), make_dynamic_type(first_not_null_argument_type_or_null),
                           make_varargs_type(make_dynamic_type(first_not_null_argument_type_or_null))),
            make_dynamic_type(first_not_null_argument_type)),
        "The first argument that is not Null, or Null when all are. The arguments have one type, which is also the "
        "result's, and a `NULL` may stand among them: `coalesce(title, '')`, `coalesce(avg(x), 0.0)`.");
  // nullif and ifnull take the one type of their arguments, either of which may be a NULL.
  auto one_of_two = [&] {
    return make_type_list(any(), make_dynamic_type(first_not_null_argument_type_or_null));
  };
  r.add("nullif", fn_nullif, sig(one_of_two(), make_dynamic_type(first_not_null_argument_type)),
        "Null when the two arguments are equal by `=`, else the first: `nullif(x, 0)`. The arguments have one "
        "type, which is also the result's, and either may be a `NULL`. Null for a Null first argument.");
  r.add("isnull", fn_isnull, sig(make_type_list(any()), make_boolean_type()), "Whether the value is Null.");
  r.add("isnumeric", fn_isnumeric, sig(make_type_list(any()), make_boolean_type()),
        "Whether the value is an Int or a Float: false for a text of digits, and false for Null.");
  r.add("typeof", fn_typeof, sig(make_type_list(any()), make_text_type()),
        "The name of the value's type, as `Int`, `Text` or `Array(Int)`; `Null` for Null.");
  // greatest answers the largest argument and least the smallest, like max and min.
  r.add("greatest", pick_extreme<Ordering::Less>, sig(two_or_more(), any()),
        "The largest argument, the earlier one on ties. An argument that cannot be ordered against the current "
        "choice (another type, Null) is passed over, so a Null first argument answers Null.");
  r.add("least", pick_extreme<Ordering::Greater>, sig(two_or_more(), any()),
        "The smallest argument, the earlier one on ties. An argument that cannot be ordered against the current "
        "choice (another type, Null) is passed over, so a Null first argument answers Null.");
  r.add("uuid", fn_uuid, core::varying(sig({}, make_text_type())),
        "A random version 4 UUID in lower-case hexadecimal; Null when the system has no random bytes to give.");
  r.add("if", fn_if,
        sig(make_type_list(make_boolean_type(), any(), make_dynamic_type(first_argument_type)),
            make_dynamic_type(first_argument_type)),
        "The second argument when the condition is true, else the third; Null for a Null condition. The third "
        "argument and the result take the condition's type, Boolean, and both alternatives are computed either way.");
  r.add("ifnull", fn_ifnull, sig(one_of_two(), make_dynamic_type(first_not_null_argument_type)),
        "The first argument, or the second when the first is Null. The arguments have one type, which is also the "
        "result's, and either may be a `NULL`. Null when both are Null.");
}

}  // namespace lorvo::stdlib
