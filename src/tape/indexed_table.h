// Tables indexed by an enum: each row names the value it stands for, and the build checks that
// every row stands where its value points.
#pragma once

#include <cstddef>

// Whether row k of the table holds the value k in its field key, for every row.
template <typename Row, typename Key, size_t N>
constexpr bool rows_indexed_by(const Row (&rows)[N], Key Row::*key, size_t row = 0) {
    return row == N ||
           (static_cast<size_t>(rows[row].*key) == row && rows_indexed_by(rows, key, row + 1));
}
