// The usual flat-grid voxeliser the octree benchmarks compare against: per triangle, every
// cell of its bounding box on the finest grid through the same overlap test, into a dense
// bit grid. It works on the tree's own cells: the root cube starts at the box's minimum
// corner, cell centres are the ones the tree's halving reaches (c + h or c + -h per depth,
// rounded at each step, kept in one table per axis), and triangles go through the tree's
// face clamp first, so faces in the box's planes land where the tree puts them. Header only.
#pragma once

#include "QELVizTriangleCube.h"
#include "QELVizVoxelTree.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

class QELVizFlatGrid
{
public:
    // A grid of 2^levels cells per side on the box min .. max, as the tree builds its root
    // cube on it: the largest extent along every axis.
    QELVizFlatGrid(const float min[3], const float max[3], int levels)
        : _side(1u << levels), _bits((static_cast<std::size_t>(_side) * _side * _side + 63) / 64)
    {
        float extent = max[0] - min[0];
        for (int a = 1; a < 3; ++a)
        {
            if (max[a] - min[a] > extent)
            {
                extent = max[a] - min[a];
            }
        }
        const float rootHalf = extent * 0.5f;
        QELMathPointf boxMin(min[0], min[1], min[2]);
        QELMathPointf boxMax(max[0], max[1], max[2]);
        QELMathPointf rootCenter(min[0] + rootHalf, min[1] + rootHalf, min[2] + rootHalf);
        _clamp = QELVizVoxelTree::FaceClamp(boxMin, boxMax, rootCenter, rootHalf, levels);
        _half = rootHalf;
        for (int a = 0; a < 3; ++a)
        {
            _min[a] = min[a];
            _centers[a].assign(1, rootCenter[a]);
        }
        // Depth by depth, children 2i and 2i + 1 of centre i, as the tree's descent rounds them.
        for (int d = 0; d < levels; ++d)
        {
            _half = _half * 0.5f;
            for (std::vector<float>& centers : _centers)
            {
                std::vector<float> next(2 * centers.size());
                for (std::size_t i = 0; i < centers.size(); ++i)
                {
                    next[2 * i] = centers[i] + -_half;
                    next[2 * i + 1] = centers[i] + _half;
                }
                centers.swap(next);
            }
        }
    }

    void Clear() { std::fill(_bits.begin(), _bits.end(), 0); }

    void Insert(const float* vertices, std::size_t nbTriangles)
    {
        const float* source = vertices;
        for (std::size_t t = 0; t < nbTriangles; ++t, source += 9)
        {
            float v[9];
            std::copy(source, source + 9, v);
            _clamp.Apply(v);
            std::uint32_t first[3];
            std::uint32_t last[3];
            bool empty = false;
            for (int a = 0; a < 3; ++a)
            {
                const float low = std::min({v[a], v[3 + a], v[6 + a]});
                const float high = std::max({v[a], v[3 + a], v[6 + a]});
                Range(a, low, high, first[a], last[a]);
                empty = empty || first[a] > last[a];
            }
            if (empty)
            {
                continue;
            }
            for (std::uint32_t k = first[2]; k <= last[2]; ++k)
            {
                for (std::uint32_t j = first[1]; j <= last[1]; ++j)
                {
                    for (std::uint32_t i = first[0]; i <= last[0]; ++i)
                    {
                        const QELMathPointf centre(_centers[0][i], _centers[1][j], _centers[2][k]);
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
    // The cells of axis a to try for the bounds low .. high: by division, a coordinate on a
    // shared face taking the cells on both sides, then widened while a neighbour's closed
    // cube, as its table centre rounds, still holds the bound (fl(low - c) <= h,
    // fl(high - c) >= -h); the overlap test rejects any extra cell. first > last: none (a
    // coordinate that is not a number).
    void Range(int a, float low, float high, std::uint32_t& first, std::uint32_t& last) const
    {
        if (!(low <= high))
        {
            first = 1;
            last = 0;
            return;
        }
        const std::vector<float>& c = _centers[a];
        const float cellSide = 2.0f * _half;
        first = static_cast<std::uint32_t>(
            std::max(0.0f, std::ceil((low - _min[a]) / cellSide) - 1.0f));
        last = std::min(_side - 1, static_cast<std::uint32_t>((high - _min[a]) / cellSide));
        first = std::min(first, _side - 1);
        while (first > 0 && !(low - c[first - 1] > _half))
        {
            --first;
        }
        while (last < _side - 1 && !(high - c[last + 1] < -_half))
        {
            ++last;
        }
    }

    std::uint32_t _side;
    float _half = 0.0f;
    float _min[3] = {0.0f, 0.0f, 0.0f};
    std::vector<float> _centers[3];
    QELVizVoxelTree::FaceClamp _clamp;
    std::vector<std::uint64_t> _bits;
};
