/*
 * Checks that the function reference families cover every function a query can call. Each family
 * title is mapped to the scalar, aggregation or window kind. Each documented name must appear once
 * within its kind, with a non-empty description and the same signature text as the type checker's
 * map for that kind. At the end, each kind's documented names are compared with both the checker's
 * signature map and the engine's callable function map.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_map>

#include "lorvo/provider/environment.h"

namespace lorvo::provider {
namespace {

std::string signature_text(const core::Signature& signature) {
  std::string text = "(";
  for (const auto& parameter : signature.parameters) text += parameter->literal() + ",";
  return text + ") " + (signature.return_type ? signature.return_type->literal() : "<none>");
}

// Collects the keys of any map whose entries unpack as name and entry, so registries, signature
// maps and description maps can be compared as name sets.
template <typename Map>
std::set<std::string> names_of(const Map& map) {
  std::set<std::string> names;
  for (const auto& [name, entry] : map) names.insert(name);
  return names;
}

// The function reference is printed from these families, so every function a query can
// call must be in one of them, with the signature the type checker reads and a
// description; a registration with an empty description fails here.
TEST(FunctionReference, DocumentsEveryCallableFunctionOnce) {
  const core::Environment env = create_environment();
  const auto families = function_reference();

  // Holds, for one kind, the checker's signature map, the names the engine can call, and the names
  // documented so far, which the family loop fills.
  struct Kind {
    const stdlib::SignatureMap* checked;
    std::set<std::string> callable;
    std::set<std::string> documented;
  };
  std::unordered_map<std::string, Kind> kinds = {
      {"scalar", {&env.std_signatures, names_of(env.std_functions), {}}},
      {"aggregation", {&env.aggregation_signatures, names_of(env.aggregation_functions), {}}},
      {"window", {&env.window_signatures, names_of(env.window_functions), {}}},
  };
  std::set<std::string> titles;
  for (const auto& family : families) {
    EXPECT_TRUE(titles.insert(family.title).second) << "family twice: " << family.title;
    EXPECT_FALSE(family.signatures.empty()) << family.title;
    // Any title other than "Aggregation" or "Window", the "Git" family included, counts as scalar.
    Kind& kind = kinds.at(family.title == "Aggregation" ? "aggregation"
                          : family.title == "Window"    ? "window"
                                                        : "scalar");
    // Descriptions and signatures must name the same functions, so a stray description fails as
    // much as a missing one.
    EXPECT_EQ(names_of(family.descriptions), names_of(family.signatures)) << family.title;
    for (const auto& [name, signature] : family.signatures) {
      // insert answers false for a name already documented in this kind, which catches a function
      // listed in two families of the same kind.
      EXPECT_TRUE(kind.documented.insert(name).second) << name << " is in two families";
      const auto description = family.descriptions.find(name);
      EXPECT_TRUE(description != family.descriptions.end() && !description->second.empty())
          << name << " has no description";
      const auto checked = kind.checked->find(name);
      // ASSERT ends the test here, so the end iterator is never dereferenced on the next line.
      ASSERT_NE(checked, kind.checked->end()) << name << " is documented but has no signature to check calls";
      EXPECT_EQ(signature_text(signature), signature_text(checked->second)) << name;
    }
  }
  EXPECT_TRUE(titles.contains("Git"));
  // Set equality fails both ways: on a function the checker or engine knows that no family
  // documents, and on a documented function they lack.
  for (const auto& [label, kind] : kinds) {
    EXPECT_EQ(kind.documented, names_of(*kind.checked)) << label << " functions the type checker knows";
    EXPECT_EQ(kind.documented, kind.callable) << label << " functions the engine calls";
  }
}

}  // namespace
}  // namespace lorvo::provider
