#pragma once

// The grid two point tests keep of a ring's edges: rows of height, each cut into cells of width.
// An edge that runs through a row from below its bottom to above its top is entered in every
// cell of the row that it passes; any other edge of a row is one of the row's endings, kept once
// for the row. Per cell, `beyondOdd` holds the parity of the row's through-running edges whose
// first cell lies beyond it, so that a test counts only the edges of its own cell and the row's
// endings.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ov::edgecells {

// The box of a ring's n points (n > 0); false when a point is not finite.
template <class Point>
bool FiniteBox(const Point* p, uint32_t n, double& xMin, double& xMax, double& yMin, double& yMax)
{
    xMin = xMax = p[0].x;
    yMin = yMax = p[0].y;
    for (uint32_t k = 0; k < n; ++k) {
        if (!std::isfinite(p[k].x) || !std::isfinite(p[k].y))
            return false;
        xMin = std::min(xMin, p[k].x);
        xMax = std::max(xMax, p[k].x);
        yMin = std::min(yMin, p[k].y);
        yMax = std::max(yMax, p[k].y);
    }
    return true;
}

// Lays out `items` (each with `row`, `c0`, `c1` and `edge`): `isEnding(item)` tells a row's
// ending, `makeEnding(item)` makes its entry in `endings`; the cell entries are the items' `edge`.
template <class Item, class Ending, class IsEnding, class MakeEnding>
void Lay(const std::vector<Item>& items, size_t rows, size_t cols, IsEnding isEnding, MakeEnding makeEnding,
         std::vector<uint32_t>& rowStart, std::vector<Ending>& endings, std::vector<uint32_t>& cellStart,
         std::vector<uint32_t>& cellEdges, std::vector<uint8_t>& beyondOdd)
{
    cellStart.assign(rows * cols + 1, 0);
    beyondOdd.assign(rows * cols, 0);
    rowStart.assign(rows + 1, 0);
    for (const Item& it : items) {
        if (isEnding(it)) {
            ++rowStart[it.row + 1];
            continue;
        }
        const size_t base = it.row * cols;
        for (size_t c = it.c0; c <= it.c1; ++c)
            ++cellStart[base + c + 1];
        beyondOdd[base + it.c0] ^= 1;   // counted ahead for the cells before c0 below
    }
    for (size_t r = 0; r < rows; ++r) {
        uint8_t odd = 0;
        for (size_t c = cols; c-- > 0;) {
            const uint8_t here = beyondOdd[r * cols + c];
            beyondOdd[r * cols + c] = odd;
            odd ^= here;
        }
        rowStart[r + 1] += rowStart[r];
    }
    for (size_t c = 0; c < rows * cols; ++c)
        cellStart[c + 1] += cellStart[c];
    cellEdges.resize(cellStart[rows * cols]);
    endings.resize(rowStart[rows]);
    std::vector<uint32_t> cellFill(cellStart.begin(), cellStart.end() - 1);
    std::vector<uint32_t> rowFill(rowStart.begin(), rowStart.end() - 1);
    for (const Item& it : items) {
        if (isEnding(it)) {
            endings[rowFill[it.row]++] = makeEnding(it);
            continue;
        }
        const size_t base = it.row * cols;
        for (size_t c = it.c0; c <= it.c1; ++c)
            cellEdges[cellFill[base + c]++] = it.edge;
    }
}

}  // namespace ov::edgecells
