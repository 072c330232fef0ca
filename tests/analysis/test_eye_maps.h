// Eye maps drawn by hand for the eye-analysis tests: rectangles of one value
// on a background, row r and column c at r x columns + c.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace kxtest {

class EyeMapDrawing {
 public:
  static constexpr int kRows = 256;

  EyeMapDrawing(int columns, double background)
      : columns_(columns), cells_(static_cast<std::size_t>(kRows) * columns, background) {}

  // Rows and columns inclusive.
  EyeMapDrawing& fill(int firstRow, int lastRow, int firstColumn, int lastColumn, double value) {
    for (int r = firstRow; r <= lastRow; ++r) {
      for (int c = firstColumn; c <= lastColumn; ++c) at(r, c) = value;
    }
    return *this;
  }
  EyeMapDrawing& rows(int firstRow, int lastRow, double value) {
    return fill(firstRow, lastRow, 0, columns_ - 1, value);
  }
  double& at(int row, int column) { return cells_[static_cast<std::size_t>(row) * columns_ + column]; }

  int columns() const { return columns_; }
  std::span<const double> cells() const { return cells_; }

 private:
  int columns_;
  std::vector<double> cells_;
};

}  // namespace kxtest
