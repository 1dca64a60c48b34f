// QELVizVoxelTree sizing, lifetime and queries: the root cube from the box's minimum
// corner (not centred on the box), the level count by halving the largest extent in
// single precision until it reaches the size limit, one record per depth given one slot
// up front, and the read-only views of the tables. Level L of the queries is depth L + 1;
// depth 0, the root, belongs to no level. Insertion, the face clamp and the encoding
// live in their own files behind the same header.
#include "QELVizVoxelTree.h"

#include "QELVizRootCube.h"
#include "QELVizVoxelTreeChain.h"
#include "QELVizVoxelTreeLevel.h"

#include <cmath>

float QELVizVoxelTree::_sizeInMM = 10.0f;

QELVizVoxelTree::QELVizVoxelTree(QELMathPointf& min, QELMathPointf& max, int /*unused*/)
    : _levels(nullptr), _nbLevels(0), _sizeLimit(_sizeInMM), _halfSize(0.0f), _outOfMemory(false)
{
    float extent = 0.0f;
    QELVizRootCube(min, max, _center, _halfSize, extent);

    // An infinite extent would never halve below the limit; it gets no levels, as NaN does.
    if (extent > _sizeLimit && std::isfinite(extent))
    {
        do
        {
            extent = extent * 0.5f;
            ++_nbLevels;
        } while (extent > _sizeLimit);
    }
    if (_nbLevels == 0)
    {
        return;
    }

    _levels = QELVizNewLevels(_nbLevels);
    if (_levels == nullptr)
    {
        _outOfMemory = true;
        return;
    }
    for (int d = 0; d < _nbLevels; ++d)
    {
        if (!QELVizReserveLevel(_levels[d], 1))
        {
            _outOfMemory = true;
            return;
        }
    }
    _faceClamp = FaceClamp(min, max, _center, _halfSize, _nbLevels);
    QELVizStateOf(_levels).frame =
        QELVizTreeInsertion::MakeTreeFrame(min, max, _faceClamp, _center, _halfSize, _nbLevels);
}

QELVizVoxelTree::~QELVizVoxelTree()
{
    if (_levels != nullptr)
    {
        for (int d = 0; d < _nbLevels; ++d)
        {
            QELVizReleaseLevel(_levels[d]);
        }
    }
    QELVizDeleteLevels(_levels);
}

unsigned int QELVizVoxelTree::GetNbBoxes(unsigned int level)
{
    if (_levels == nullptr || level >= static_cast<unsigned int>(_nbLevels))
    {
        return 0;
    }
    return _levels[level]._nbBoxes;
}

unsigned int QELVizVoxelTree::GetNbLevels()
{
    return static_cast<unsigned int>(_nbLevels);
}

float QELVizVoxelTree::GetSizeInMM()
{
    return _sizeInMM;
}

void QELVizVoxelTree::SetSizeInMM(float size)
{
    // Zero, negative, NaN or infinite limits would make the sizing loop run forever
    // or build nonsense.
    if (size > 0.0f && std::isfinite(size))
    {
        _sizeInMM = size;
    }
}

std::size_t QELVizVoxelTree::GetTableBytes() const
{
    if (_levels == nullptr)
    {
        return 0;
    }
    std::size_t bytes = static_cast<std::size_t>(_nbLevels) * sizeof(QELVizVoxelTreeLevel);
    for (int d = 0; d < _nbLevels; ++d)
    {
        bytes += static_cast<std::size_t>(_levels[d]._capacity) * kQELVizLevelSlotBytes;
    }
    return bytes;
}

int QELVizVoxelTree::GetChild(unsigned int depth, unsigned int node, int octant) const
{
    if (_levels == nullptr || depth >= static_cast<unsigned int>(_nbLevels) ||
        node >= _levels[depth]._capacity || octant < 0 || octant > 7)
    {
        return kQELVizNoChild;
    }
    return _levels[depth]
        ._children[8 * static_cast<std::size_t>(node) + static_cast<std::size_t>(octant)];
}

bool QELVizVoxelTree::GetNodeNormal(unsigned int depth, unsigned int node, QELMathPointf& normal,
                                    float& weight) const
{
    if (_levels == nullptr || depth >= static_cast<unsigned int>(_nbLevels) ||
        node >= _levels[depth]._capacity)
    {
        return false;
    }
    const float* n = _levels[depth]._normals + 3 * static_cast<std::size_t>(node);
    normal = QELMathPointf(n[0], n[1], n[2]);
    weight = _levels[depth]._weights[node];
    return true;
}
