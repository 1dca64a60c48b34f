// QELVizVoxelTree: the level-table octree. Each depth keeps flat tables indexed
// by node number (children as 32-bit indices, the raw normal and area of the
// heaviest triangle); there is no allocation per node.
//
// Conventions: a cube spans centre +/- half on every axis, bounds included;
// octant k = bit 0 +x, bit 1 +y, bit 2 +z; sizes in model millimetres; all
// arithmetic in single precision. Level L is the set of cubes at depth L + 1;
// the root cube starts at the box's minimum corner, it is not centred on it.
#pragma once

#include "QELVizVoxelsExport.h"

#include "QELGraphicAttributeSet.h"
#include "QELMathPointf.h"

#include <cstddef>

class QELStreamer;
class QELVizVoxelRep;

// The tables of depth d: its nodes' children (nodes of depth d + 1), normals and weights.
struct QELVizVoxelTreeLevel
{
    int* _children;         // 8 per node slot, -1 where the octant has no child
    unsigned int _current;  // unused, kept so the record keeps its layout
    unsigned int _capacity; // node slots allocated in each table
    unsigned int _nbBoxes;  // nodes existing at depth d + 1
    float* _normals;        // 3 per node slot, raw, of the heaviest triangle
    float* _weights;        // 1 per node slot, that triangle's area
};

// Failure state. The tree never throws and never reports an error through its
// operations. When memory for a record or for the growth of a table cannot be
// obtained (an allocator failure, a table that would pass 2^31 - 1 nodes, or a
// box so large against the size limit that one triangle needs more cells than
// memory holds), the tree becomes out of memory: the insertion under way stops
// where it is, every later AddTriangle is ignored, BuildRep returns null instead
// of a partial representation, and IsOutOfMemory() returns true. The nodes that
// already exist stay consistent (every child entry names an existing node), so
// GetNbBoxes keeps answering and the destructor releases everything.
//
// A box whose largest extent is NaN or infinite gives a tree without levels, as
// an empty box does.
class QELVIZ_VOXELS_API QELVizVoxelTree
{
public:
    // min and max are the corners of the box to cover; the int has no effect.
    QELVizVoxelTree(QELMathPointf& min, QELMathPointf& max, int unused);
    QELVizVoxelTree(const QELVizVoxelTree&) = delete;
    QELVizVoxelTree& operator=(const QELVizVoxelTree&) = delete;
    virtual ~QELVizVoxelTree();

    void AddTriangle(float x0, float y0, float z0, float x1, float y1, float z1, float x2, float y2,
                     float z2, float nx, float ny, float nz,
                     const QELGraphicAttributeSet& attributes);

    unsigned int GetNbBoxes(unsigned int level);
    unsigned int GetNbLevels();

    // A new representation owned by the caller (release it with Destroy), or
    // null when it could not be allocated or the tree is out of memory.
    QELVizVoxelRep* BuildRep();
    QELGraphicAttributeSet GetDominantAttribute();

    static float GetSizeInMM();
    // A size that is not a positive finite number is refused; the old one stays.
    static void SetSizeInMM(float size);

    bool IsOutOfMemory() const { return _outOfMemory; }

    // Read-only views of the tables, for inspection: the index at depth + 1 of the
    // child of `node` (a node of `depth`) in `octant`, or -1 when there is none or
    // the arguments name no slot; and that node's raw normal and weight, false
    // (outputs untouched) when it names no slot. Depth 0 is the root.
    int GetChild(unsigned int depth, unsigned int node, int octant) const;
    bool GetNodeNormal(unsigned int depth, unsigned int node, QELMathPointf& normal,
                       float& weight) const;

    // Bytes held by the record array and every record's tables, growth slack included.
    std::size_t GetTableBytes() const;

private:
    void ComputeFaceClamp(const QELMathPointf& min, const QELMathPointf& max);
    void ClampToRootFaces(float vertices[9]) const;

    QELVizVoxelTreeLevel* _levels;
    int _nbLevels;
    float _sizeLimit;
    float _halfSize;
    QELMathPointf _center;

    // Per axis: the box's faces and the nearest coordinates inside them that the
    // extreme cubes of every depth still contain (see ComputeFaceClamp).
    QELMathPointf _boxMin;
    QELMathPointf _boxMax;
    QELMathPointf _clampLow;
    QELMathPointf _clampHigh;
    bool _clampAxis[3];
    bool _outOfMemory;

    static float _sizeInMM;
};
