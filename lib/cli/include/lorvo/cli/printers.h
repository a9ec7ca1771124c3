#pragma once
// The printer of each output format, configured from the command line.
#include <istream>

#include "lorvo/cli/arguments.h"
#include "lorvo/cli/csv_printer.h"
#include "lorvo/cli/json_printer.h"
#include "lorvo/cli/output_printer.h"
#include "lorvo/cli/table_printer.h"
#include "lorvo/cli/yaml_printer.h"

namespace lorvo::cli {

// `replies` feeds the pager of the table format.
OutputPrinterPtr make_output_printer(const Arguments& arguments, OutputStream& out, std::istream& replies);

}  // namespace lorvo::cli
