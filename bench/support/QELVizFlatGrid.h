// The usual flat-grid voxeliser the octree benchmarks compare against: per triangle, every
// cell of its bounding box on the finest grid through the same overlap test, into a dense
// bit grid. Cell (i, j, k) of side 2h has its centre at min + (2i + 1) h. Header only.
#pragma once

#include "QELVizTriangleCube.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

class QELVizFlatGrid
{
public:
    // A grid of 2^levels cells per side over the cube min + [0, extent] on every axis.
    QELVizFlatGrid(const float min[3], float extent, int levels)
        : _side(1u << levels), _half(extent / static_cast<float>(2u << levels)),
          _bits((static_cast<std::size_t>(_side) * _side * _side + 63) / 64)
    {
        std::copy(min, min + 3, _min);
    }

    void Clear() { std::fill(_bits.begin(), _bits.end(), 0); }

    void Insert(const float* vertices, std::size_t nbTriangles)
    {
        const float* v = vertices;
        for (std::size_t t = 0; t < nbTriangles; ++t, v += 9)
        {
            std::uint32_t first[3];
            std::uint32_t last[3];
            for (int a = 0; a < 3; ++a)
            {
                const float low = std::min({v[a], v[3 + a], v[6 + a]}) - _min[a];
                const float high = std::max({v[a], v[3 + a], v[6 + a]}) - _min[a];
                // Closed cells: a coordinate on a face belongs to the cells on both sides.
                const float cellSide = 2.0f * _half;
                first[a] =
                    static_cast<std::uint32_t>(std::max(0.0f, std::ceil(low / cellSide) - 1.0f));
                last[a] = std::min(_side - 1, static_cast<std::uint32_t>(high / cellSide));
            }
            for (std::uint32_t k = first[2]; k <= last[2]; ++k)
            {
                for (std::uint32_t j = first[1]; j <= last[1]; ++j)
                {
                    for (std::uint32_t i = first[0]; i <= last[0]; ++i)
                    {
                        const QELMathPointf centre(_min[0] + static_cast<float>(2 * i + 1) * _half,
                                                   _min[1] + static_cast<float>(2 * j + 1) * _half,
                                                   _min[2] + static_cast<float>(2 * k + 1) * _half);
                        if (TriangleCubeOverlap(centre, _half, v[0], v[1], v[2], v[3], v[4], v[5],
                                                v[6], v[7], v[8]) != 0)
                        {
                            const std::size_t cell =
                                (static_cast<std::size_t>(k) * _side + j) * _side + i;
                            _bits[cell >> 6] |= std::uint64_t(1) << (cell & 63);
                        }
                    }
                }
            }
        }
    }

    std::uint64_t CountCells() const
    {
        std::uint64_t cells = 0;
        for (const std::uint64_t word : _bits)
        {
            cells += std::bitset<64>(word).count();
        }
        return cells;
    }

    std::size_t GetBytes() const { return _bits.size() * sizeof(std::uint64_t); }
    const std::uint64_t* GetData() const { return _bits.data(); }

private:
    std::uint32_t _side;
    float _half;
    float _min[3];
    std::vector<std::uint64_t> _bits;
};
