#include "lorvo/cli/query_runner.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include "lorvo/cancellation.h"
#include "lorvo/cli/analysis.h"
#include "lorvo/cli/interrupts.h"
#include "lorvo/cli/into_file.h"
#include "lorvo/cli/printers.h"
#include "lorvo/cli/row_format.h"
#include "lorvo/editor/query_hooks.h"
#include "lorvo/engine/engine.h"
#include "lorvo/parser/statement.h"
#include "lorvo/parser/tokenizer.h"
#include "lorvo/provider/data_provider.h"
#include "lorvo/unicode.h"

namespace lorvo::cli {

namespace {

using Clock = std::chrono::steady_clock;

// How a query text failed. A reported diagnostic leaves the output working, so a
// session at a terminal can go on; output that can no longer be written ends every run.
struct Failure {
  int exit_code;
  bool reported;
};

// Output that cannot be written ends the run: with `message` on standard error and
// `exit_code`, or quietly with 0 when the reader has gone (it had what it wanted).
Failure output_failure(const RunContext& context, const std::string& message, int exit_code) {
  if (context.out.reader_gone()) return Failure{0, false};
  std::fprintf(stderr, "%s\n", message.c_str());
  return Failure{exit_code, false};
}

// Standard output that cannot be written ends the run with 101 and a report on
// standard error.
Failure write_failure(const RunContext& context, const std::string& error) {
  return output_failure(context, "failed printing to stdout: " + error, 101);
}

Failure report(RunContext& context, std::string_view source, const parser::Diagnostic& diagnostic) {
  if (auto written = context.reporter.report_diagnostic(source, diagnostic); !written) {
    return write_failure(context, written.error());
  }
  return Failure{1, true};
}

// A failed read on the process's standard input (a directory, an I/O error) sets only
// eof and fail on the stream, as end of input does; stdio keeps the error itself.
bool read_failed(const std::istream& in) { return in.bad() || (&in == &std::cin && std::ferror(stdin)); }

// Editors on some systems open every UTF-8 file they save with a byte order mark; it
// says nothing about the text, and is dropped where a script or the input starts.
void drop_byte_order_mark(std::string& text) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  if (text.starts_with(kMark)) text.erase(0, kMark.size());
}


// The provider as the engine sees it in a run that Ctrl-C may cancel: once asked to
// stop, every sink answers "enough", so the read ends at its next row, and the read
// ends as an error whatever it got, so the query stops there.
class CancellableProvider final : public engine::DataProvider {
 public:
  explicit CancellableProvider(engine::DataProvider& provider) : provider_(provider) {}

  Result<void> scan(const engine::ScanRequest& request, engine::ScanOutcome& outcome,
                    const engine::RowSink& sink) override {
    if (cancel_requested()) return make_error(std::string(kQueryCancelled));
    auto status = provider_.scan(request, outcome, [&](core::Row row) {
      return !cancel_requested() && sink(std::move(row));
    });
    if (cancel_requested()) return make_error(std::string(kQueryCancelled));
    return status;
  }
  std::vector<std::size_t> serves(const engine::ScanRequest& request) override { return provider_.serves(request); }
  bool reads_cache(const engine::ScanRequest& request) const override { return provider_.reads_cache(request); }
  Result<void> write_into(const parser::IntoStatement& statement, const core::ResultTable& table) override {
    return write_into_file(statement, table);
  }

 private:
  engine::DataProvider& provider_;
};

// A cancelled query is no fault of the text: a short line says so, and a session at a
// terminal goes on.
Failure report_cancelled(RunContext& context) {
  if (auto written = context.out.write(std::string(kQueryCancelled) + "\n"); !written) {
    return write_failure(context, written.error());
  }
  return Failure{1, true};
}

// Prints each result in turn, each followed by the analysis line when it is asked for.
std::optional<Failure> print_results(std::vector<engine::EvaluationResult>& results, RunContext& context,
                                     OutputPrinter& printer, Duration front, Duration engine_time) {
  for (auto& result : results) {
    std::uint64_t row_count = 0;
    if (const auto* selected = result.as_if<engine::EvaluationResult::SelectedValues>()) {
      if (!selected->table.groups.empty()) {
        row_count = selected->table.groups.front().rows.size();
        if (auto printed = printer.print(selected->table); !printed) {
          if (printed.error().cancelled) return report_cancelled(context);
          return output_failure(context, printed.error().message, printed.error().exit_code);
        }
      }
    }
    if (context.arguments.analysis) {
      if (auto written = context.out.write(analysis_line(row_count, front, engine_time)); !written) {
        return write_failure(context, written.error());
      }
    }
  }
  return std::nullopt;
}

// The rows of a streamed result, each written as it comes in the format's text. Nothing
// is written before the first row or the end, so a query that fails before either
// prints its error alone, as a whole result would; `before` runs first, once.
class StreamedRows final : public engine::RowStream {
 public:
  StreamedRows(RowFormat& format, OutputStream& out, std::function<bool()> before)
      : format_(format), out_(out), before_(std::move(before)) {}

  void titles(const std::vector<std::string>& titles) override { titles_ = titles; }
  bool row(core::Row row) override {
    if (!start()) return false;
    format_.row(text_, row);
    return write();
  }
  // Ends the result as the format ends it, rows or none.
  bool finish() {
    if (!start()) return false;
    format_.close(text_);
    if (!write()) return false;
    if (auto flushed = out_.flush(); !flushed) {
      failure_ = std::move(flushed.error());
      return false;
    }
    return true;
  }
  bool started() const { return started_; }
  // The stream's error text, once a write failed.
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  bool start() {
    if (failure_ || stopped_) return false;
    if (started_) return true;
    if (!before_()) {
      stopped_ = true;
      return false;
    }
    started_ = true;
    format_.open(text_, titles_);
    return true;
  }
  bool write() {
    auto written = out_.write(text_);
    text_.clear();
    if (!written) failure_ = std::move(written.error());
    return written.has_value();
  }

  RowFormat& format_;
  OutputStream& out_;
  std::function<bool()> before_;
  std::vector<std::string> titles_;
  std::string text_;
  bool started_ = false;
  bool stopped_ = false;
  std::optional<std::string> failure_;
};

// Whether the last statement's rows may be written as they come: a data format (the
// rendered table is laid out from the whole result) and no analysis line (it tells the
// time of the whole text). The engine tells whether they do.
bool streams_last(const parser::QueryList& queries, const Arguments& arguments) {
  return arguments.output_format != OutputFormat::Render && !arguments.analysis && !queries.empty();
}

std::optional<Failure> run_streamed(std::string_view text, parser::QueryList queries, engine::DataProvider& provider,
                                    RunContext& context, Duration front) {
  const auto engine_start = Clock::now();
  auto printer = make_output_printer(context.arguments, context.out, context.in);
  std::vector<engine::EvaluationResult> results;
  // The results before the streamed one are printed once it has something to show.
  std::optional<Failure> earlier_failure;
  auto print_earlier = [&] {
    earlier_failure = print_results(results, context, *printer, front, Duration::from(Clock::now() - engine_start));
    return !earlier_failure;
  };
  auto format = make_row_format(context.arguments.output_format, context.out.is_terminal());
  StreamedRows rows(*format, context.out, print_earlier);
  auto streamed = engine::evaluate_queries(context.environment, provider, std::move(queries), results, rows);
  if (earlier_failure) return earlier_failure;
  if (rows.failure()) return output_failure(context, *rows.failure(), 1);
  if (!streamed) {
    // Rows came before the error: their result ends as it always does, so what was
    // written stays whole (one JSON document, a YAML document, complete records).
    if (rows.started() && !rows.finish() && rows.failure()) return output_failure(context, *rows.failure(), 1);
    if (cancel_requested()) return report_cancelled(context);
    return report(context, text, engine_error_diagnostic(streamed.error(), context.environment));
  }
  if (!*streamed) return print_results(results, context, *printer, front, Duration::from(Clock::now() - engine_start));
  if (!rows.finish()) {
    if (earlier_failure) return earlier_failure;
    if (rows.failure()) return output_failure(context, *rows.failure(), 1);
  }
  return std::nullopt;
}

std::optional<Failure> run_text_unguarded(std::string_view text, RunContext& context) {
  const auto front_start = Clock::now();
  context.environment.error_place.reset();
  auto tokens = parser::tokenize(text);
  if (!tokens) return report(context, text, *tokens.error());
  if (tokens->empty()) return std::nullopt;

  auto queries = parser::parse_queries(*tokens, context.environment);
  if (!queries) return report(context, text, *queries.error());
  const auto front = Duration::from(Clock::now() - front_start);

  provider::GitDataProvider git_provider(
      context.repositories, git::resolve_walk_cache_settings(context.arguments.no_cache, context.arguments.cache_dir));
  CancellableProvider provider(git_provider);
  if (streams_last(*queries, context.arguments)) return run_streamed(text, std::move(*queries), provider, context, front);

  const auto engine_start = Clock::now();
  auto results = engine::evaluate_queries(context.environment, provider, std::move(*queries));
  if (!results) {
    if (cancel_requested()) return report_cancelled(context);
    return report(context, text, engine_error_diagnostic(results.error(), context.environment));
  }
  const auto engine_time = Duration::from(Clock::now() - engine_start);
  auto printer = make_output_printer(context.arguments, context.out, context.in);
  return print_results(*results, context, *printer, front, engine_time);
}

// The engine answers running out of memory as an error of the statement; a printer,
// the front end or the provider can run out too, and that ends as the same report.
std::optional<Failure> run_text(std::string_view text, RunContext& context) {
  const QueryInterruptScope interrupts;
  try {
    return run_text_unguarded(text, context);
  } catch (const std::bad_alloc&) {
    return report(context, "", parser::Diagnostic::exception(std::string(engine::kOutOfMemory)));
  }
}

// Whether a session goes on after `failure`: a person at a terminal has read the
// report and types the next line; input from a pipe or a file was written
// beforehand, so what follows an error may depend on what failed, and it stops.
bool goes_on_after(const Failure& failure, bool at_terminal) { return failure.reported && at_terminal; }

// The tables and columns Tab completes: the schema's own, not the ones a query defines
// for as long as it is read.
editor::SchemaNames completion_names(const core::Schema& schema) {
  editor::SchemaNames names;
  for (const core::SchemaTable& table : schema.tables) {
    if (table.derived) continue;
    names.tables.push_back(editor::SchemaNames::Table{table.name, table.column_names()});
  }
  return names;
}

}  // namespace

std::optional<int> execute_query(std::string_view text, RunContext& context) {
  if (auto failure = run_text(text, context)) return failure->exit_code;
  return std::nullopt;
}

std::optional<int> run_script(const std::string& path, RunContext& context) {
  // Plain stdio: a stream iterator throws when the read itself fails (a directory),
  // and every failure here must end as the report below, never as an abort.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    std::fprintf(stderr, "Should have been able to read the file: %s\n", std::strerror(errno));
    return 101;
  }
  std::string text;
  char chunk[65536];
  std::size_t read = 0;
  while ((read = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, read);
  const int read_error = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (read_error != 0) {
    std::fprintf(stderr, "Should have been able to read the file: %s\n", std::strerror(read_error));
    return 101;
  }
  if (!unicode::is_valid_utf8(text)) {
    std::fprintf(stderr, "Should have been able to read the file: stream did not contain valid UTF-8\n");
    return 101;
  }
  drop_byte_order_mark(text);
  return execute_query(text, context);
}

std::optional<int> run_repl(RunContext& context) {
  const bool at_terminal = context.input_is_terminal;
  std::string buffer;
  std::string line;
  bool first_line = true;
  while (true) {
    if (at_terminal) {
      (void)take_prompt_interrupt();  // one that came between two reads cut no line
      if (auto written = context.out.write("lorvo > "); !written) {
        return output_failure(context, "flush failed!: " + written.error(), 101).exit_code;
      }
    }
    if (!std::getline(context.in, line)) {
      if (at_terminal && take_prompt_interrupt()) {
        // Ctrl-C at the prompt: the terminal has dropped what was typed; so is what
        // was read, and a fresh prompt starts on a line of its own.
        context.in.clear();
        if (&context.in == &std::cin) std::clearerr(stdin);
        buffer.clear();
        if (auto written = context.out.write("\n"); !written) return write_failure(context, written.error()).exit_code;
        continue;
      }
      if (!read_failed(context.in)) break;  // end of input
      // A stream that failed once fails again; report it and stop rather than spin.
      return report(context, buffer, parser::Diagnostic::error("failed to read from standard input")).exit_code;
    }
    const bool at_end = context.in.eof();
    if (first_line) drop_byte_order_mark(line);
    first_line = false;
    if (!unicode::is_valid_utf8(line)) {
      // The line is dropped: nothing of it reaches the buffer.
      const Failure failure = report(context, "", parser::Diagnostic::error("stream did not contain valid UTF-8"));
      if (!goes_on_after(failure, at_terminal)) return failure.exit_code;
      if (at_end) break;
      continue;
    }
    buffer += line;
    if (!at_end) buffer += '\n';
    const auto chars = unicode::decode_utf8(buffer);
    std::size_t first = 0, last = chars.size();
    while (first < last && unicode::is_white_space(chars[first])) ++first;
    while (last > first && unicode::is_white_space(chars[last - 1])) --last;
    const std::string trimmed = unicode::encode_utf8(std::u32string_view(chars).substr(first, last - first));
    if (trimmed.empty()) {
      if (at_end) break;
      continue;
    }
    if (trimmed == "exit") {
      if (auto written = context.out.write("Goodbye!\n"); !written) return write_failure(context, written.error()).exit_code;
      break;
    }
    const auto failure = run_text(trimmed, context);
    if (failure && !goes_on_after(*failure, at_terminal)) return failure->exit_code;
    buffer.clear();
    // A text that failed half-way through its parse leaves its names behind too.
    context.environment.clear_scopes();
    if (at_end) break;
  }
  return std::nullopt;
}

std::optional<int> run_line_editor_repl(RunContext& context) {
  std::optional<int> failure;
  const auto outcome = editor::run_line_editor_loop(
      completion_names(context.environment.schema), [&](const std::string& line) {
        // The line editor always has a person at the keyboard.
        if (auto failed = run_text(line, context); failed && !goes_on_after(*failed, true)) {
          failure = failed->exit_code;
          return false;
        }
        context.environment.clear_scopes();
        return true;
      });
  switch (outcome.end) {
    case editor::EditorLoopEnd::Finished:
      // As in the plain loop a goodbye that cannot be written changes nothing: the run is over.
      (void)context.out.write("Goodbye!\n");
      return std::nullopt;
    case editor::EditorLoopEnd::Stopped: return failure;
    case editor::EditorLoopEnd::Unavailable: return run_repl(context);
    case editor::EditorLoopEnd::ReadFailed:
      return report(context, "", parser::Diagnostic::error(outcome.error)).exit_code;
  }
  return std::nullopt;
}

}  // namespace lorvo::cli
