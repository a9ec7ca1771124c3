#pragma once
// Writing a result where `SELECT ... INTO OUTFILE/DUMPFILE` names.
#include "lorvo/core/result_table.h"
#include "lorvo/parser/query.h"
#include "lorvo/result.h"

namespace lorvo::cli {

// Writes the titles and the rows of the first group to the INTO file. The file is
// written beside the target and renamed over it only once complete, so a failed
// write never leaves a half-written or truncated target behind; a signal that ends
// the process meanwhile removes the temporary file first. A symbolic link is
// followed, to a file or to where a file is yet to be made, unless it stands in a
// directory that others may write and belongs neither to the user nor to the
// directory's owner. An error names the file.
Result<void> write_into_file(const parser::IntoStatement& statement, const core::ResultTable& table);

}  // namespace lorvo::cli
