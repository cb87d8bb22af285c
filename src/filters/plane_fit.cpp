// Least-squares plane z = c0 + c1 x + c2 y through 3-D points, solved from its normal
// equations by Gaussian elimination.
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "common/fp_mode.h"
#include "zqapi/filter_module.h"

namespace zqapi {

void FilterModule::Least_squares(std::vector<Point3D>& points, double* coefficients) {
  const ScopedLibraryFpMode fpMode;
  if (coefficients == nullptr) return;
  double sx = 0, sy = 0, sz = 0, sxx = 0, sxy = 0, sxz = 0, syy = 0, syz = 0;
  for (const Point3D& p : points) {
    sx += p.x;
    sy += p.y;
    sz += p.z;
    sxx = std::fma(p.x, p.x, sxx);
    sxy = std::fma(p.x, p.y, sxy);
    sxz = std::fma(p.x, p.z, sxz);
    syy = std::fma(p.y, p.y, syy);
    syz = std::fma(p.y, p.z, syz);
  }
  const double n = static_cast<double>(points.size());
  double matrix[3][4] = {{n, sx, sy, sz}, {sx, sxx, sxy, sxz}, {sy, sxy, syy, syz}};
  {
    // The printed digits are rounded to nearest whatever the caller's rounding mode.
    const ScopedTextRounding textRounding;
    for (const auto& row : matrix) {
      for (double v : row) std::printf("%f   ", v);
      std::printf("\n");
    }
  }
  double* rows[3] = {matrix[0], matrix[1], matrix[2]};
  column_principle_gauss(3, rows);
  for (int i = 0; i < 3; ++i) coefficients[i] = matrix[i][3];
}

// Elimination always pivots on the last row, exchanging it with row k; it stops at the first
// zero pivot, and the back substitution then works on what is left. A singular system gives
// infinite or NaN values, never an error.
void FilterModule::column_principle_gauss(int n, double** rows) {
  const ScopedLibraryFpMode fpMode;
  if (n <= 0 || rows == nullptr) return;
  for (int i = 0; i < n; ++i)
    if (rows[i] == nullptr) return;

  const int last = n - 1;
  for (int k = 0; k < n - 1; ++k) {
    if (rows[last][k] == 0.0) break;
    for (int j = k; j <= n; ++j) std::swap(rows[k][j], rows[last][j]);
    for (int i = k + 1; i < n; ++i) {
      for (int j = k + 1; j <= n; ++j) rows[i][j] = rows[i][j] - rows[k][j] * (rows[i][k] / rows[k][k]);
    }
  }
  for (int i = n - 1; i >= 0; --i) {
    double sum = 0.0;
    for (int j = i + 1; j < n; ++j) sum = std::fma(rows[i][j], rows[j][n], sum);
    rows[i][n] = (rows[i][n] - sum) / rows[i][i];
  }
}

}  // namespace zqapi
