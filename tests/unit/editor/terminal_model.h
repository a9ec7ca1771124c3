#pragma once
// A model of the terminal the editor draws on, for tests that compare screens.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "lorvo/unicode.h"

namespace lorvo::editor {

// Just enough of a terminal for the editor's output: text with its attributes,
// line breaks, cursor moves up, down and right, clearing to the end of the screen.
class TerminalModel {
 public:
  explicit TerminalModel(std::size_t width) : width_(width) {}

  void feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const char c = bytes[i];
      if (c == '\x1b') {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[') << "only CSI sequences are expected";
        std::size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
        ASSERT_LT(end, bytes.size());
        csi(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end + 1;
      } else if (c == '\r') {
        column_ = 0;
        ++i;
      } else if (c == '\n') {
        ++row_;
        ++i;
      } else {
        ASSERT_GE(static_cast<unsigned char>(c), 0x20) << "a control byte reached the terminal";
        put(unicode::decode_next(bytes, i));
      }
    }
  }

  // The rows as text, every cell followed by its attributes when it has any.
  std::string contents() const {
    std::string text;
    for (const auto& row : rows_) {
      for (const Cell& cell : row) {
        text += cell.text.empty() ? " " : cell.text;
        if (!cell.attributes.empty()) text += "{" + cell.attributes + "}";
      }
      text += "|\n";
    }
    // Rows left empty at the bottom are the same as rows never reached.
    while (text.ends_with("\n|\n")) text.resize(text.size() - 2);
    return text;
  }
  std::size_t row() const { return row_; }
  std::size_t column() const { return column_; }

 private:
  struct Cell {
    std::string text;
    std::string attributes;
  };

  std::vector<Cell>& row_cells(std::size_t row) {
    if (rows_.size() <= row) rows_.resize(row + 1);
    return rows_[row];
  }

  void put(char32_t c) {
    const int columns = unicode::display_width(c);
    std::vector<Cell>& cells = row_cells(row_);
    if (columns == 0) {
      ASSERT_GT(column_, 0u);
      cells[column_ - 1].text += unicode::encode_utf8(std::u32string(1, c));
      return;
    }
    // The editor breaks its rows itself: nothing may be written past the edge.
    ASSERT_LE(column_ + static_cast<std::size_t>(columns), width_) << "row " << row_;
    if (cells.size() < column_ + static_cast<std::size_t>(columns)) cells.resize(column_ + columns);
    cells[column_] = Cell{unicode::encode_utf8(std::u32string(1, c)), attributes_};
    if (columns == 2) cells[column_ + 1] = Cell{"", attributes_};
    column_ += static_cast<std::size_t>(columns);
  }

  void csi(std::string_view parameters, char final_byte) {
    const std::size_t count = parameters.empty() ? 1 : std::stoul(std::string(parameters));
    switch (final_byte) {
      case 'A': row_ = row_ >= count ? row_ - count : 0; break;
      case 'B':
        ASSERT_LT(row_ + count, rows_.size()) << "moved down to a row that was never drawn";
        row_ += count;
        break;
      case 'C': column_ = std::min(column_ + count, width_ - 1); break;
      case 'J':
        ASSERT_TRUE(parameters.empty());
        if (row_ < rows_.size()) {
          if (rows_[row_].size() > column_) rows_[row_].resize(column_);
          rows_.resize(row_ + 1);
        }
        break;
      case 'm':
        if (parameters == "0") {
          attributes_.clear();
        } else {
          attributes_ += std::string(parameters) + ";";
        }
        break;
      default: FAIL() << "unexpected sequence " << parameters << final_byte;
    }
  }

  std::size_t width_;
  std::vector<std::vector<Cell>> rows_;
  std::size_t row_ = 0;
  std::size_t column_ = 0;
  std::string attributes_;
};

}  // namespace lorvo::editor
