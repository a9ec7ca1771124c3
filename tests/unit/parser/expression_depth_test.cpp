// Absurdly nested texts are refused with a diagnostic instead of exhausting the stack.
// The parses run on a thread with a 1 MiB stack, so a bound that is too generous for
// such a stack fails here as a crash.
#include <pthread.h>

#include <functional>
#include <string>

#include "expression_test_support.h"

namespace lorvo::parser::testing {
namespace {

constexpr std::size_t kSmallStack = 1024 * 1024;

void run_with_small_stack(const std::function<void()>& body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, kSmallStack), 0);
  pthread_t thread;
  auto entry = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, entry, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

std::string nested_parentheses(std::size_t depth) { return repeat("(", depth) + "1" + repeat(")", depth); }

class DepthTest : public ExpressionTest {};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"  // g++ 12 false positive in prepending to a string
TEST_F(DepthTest, DeepNestingIsRefusedAtTheCurrentToken) {
  // Far past any bound the stack could hold without one; the other shapes only need to
  // pass the bound, and tokenizing them at full size would only slow the test down.
  constexpr std::size_t kDeep = 100000;
  constexpr std::size_t kPastBound = 5000;
  struct Case {
    std::string name;
    std::string text;
  };
  const Case cases[] = {
      {"parentheses", nested_parentheses(kDeep)},
      {"minus signs", repeat("- ", kDeep) + "1"},
      {"NOT keywords", repeat("NOT ", kPastBound) + "TRUE"},
      {"mixed prefixes and parentheses", repeat("-(~", kPastBound) + "1" + repeat(")", kPastBound)},
      {"array literals", repeat("[", kPastBound) + "1" + repeat("]", kPastBound)},
      {"IN lists", repeat("1 IN (", kPastBound) + "1" + repeat(")", kPastBound)},
      {"casts", repeat("CAST(", kPastBound) + "1" + repeat(" AS Int)", kPastBound)},
      {"CASE expressions", repeat("CASE WHEN TRUE THEN ", kPastBound) + "1" + repeat(" ELSE 1 END", kPastBound)},
      {"parenthesised indexes", repeat("ARRAY[1][(", kPastBound) + "1" + repeat(")]", kPastBound)},
      // Flat chains recurse once in the parser but build a tree as deep as they are long.
      {"operator chain", repeat("1 + ", kDeep) + "1"},
      {"logical chain", repeat("TRUE OR ", kPastBound) + "TRUE"},
      {"bracket suffixes", "a" + repeat("[1:2]", kPastBound)},
      {"chain continued after a parenthesised chain",
       "(" + repeat("1 * ", kMaxChainHeight) + "1) + " + repeat("1 + ", 10) + "1"},
  };
  std::vector<std::string> messages;
  std::vector<bool> located_inside;
  run_with_small_stack([&] {
    for (const auto& c : cases) {
      Parsed parsed = parse(c.text);
      messages.push_back(parsed.message());
      // The parse stops where the refused nesting starts, and the diagnostic points there.
      located_inside.push_back(!parsed.ok() && parsed.position < parsed.token_count &&
                               parsed.diagnostic().location == token_location(parsed.position));
      EXPECT_EQ(state.depth, 0u) << c.name;
    }
  });
  ASSERT_EQ(messages.size(), std::size(cases));
  for (std::size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i], "Expression is nested too deeply") << cases[i].name;
    EXPECT_TRUE(located_inside[i]) << cases[i].name;
  }
}

TEST_F(DepthTest, ChainsUpToTheBoundParse) {
  struct Case {
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {repeat("x + ", kMaxChainHeight) + "x", true},
      {repeat("x + ", kMaxChainHeight + 1) + "x", false},
      {repeat("b AND ", kMaxChainHeight) + "b", true},
      {"a" + repeat("[1:2]", kMaxChainHeight), true},
      {"a" + repeat("[1:2]", kMaxChainHeight + 1), false},
      // The deepest path counts, not the number of operators.
      {repeat("x * x + ", kMaxChainHeight - 1) + "x", true},
      {"x + " + repeat("x * ", kMaxChainHeight - 1) + "x", true},
      {"x + " + repeat("x * ", kMaxChainHeight) + "x", false},
  };
  std::vector<std::string> outcomes;
  run_with_small_stack([&] {
    for (const auto& c : cases) {
      Parsed parsed = parse(c.text);
      outcomes.push_back(parsed.ok() ? "accepted" : parsed.message());
    }
  });
  ASSERT_EQ(outcomes.size(), std::size(cases));
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    EXPECT_EQ(outcomes[i], cases[i].accepted ? "accepted" : "Expression is nested too deeply") << "case " << i;
  }
}
#pragma GCC diagnostic pop

TEST_F(DepthTest, RealisticNestingParsesAndTheCountIsRestored) {
  // Many expressions of one statement share the state; each must leave the count as it found it.
  std::vector<std::string> failures;
  run_with_small_stack([&] {
    for (int round = 0; round < 100; ++round) {
      Parsed parsed = parse(nested_parentheses(30) + " + " + repeat("- ", 20) + "x");
      if (!parsed.ok()) failures.push_back(parsed.message());
    }
    Parsed failing = parse(nested_parentheses(30) + " + 'a'");
    if (failing.ok()) failures.push_back("a type error was accepted");
    Parsed after = parse(nested_parentheses(30));
    if (!after.ok()) failures.push_back(after.message());
  });
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_EQ(state.depth, 0u);
}

}  // namespace
}  // namespace lorvo::parser::testing
