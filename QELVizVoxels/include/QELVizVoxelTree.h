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
    // The root-face clamp every triangle goes through before the descent. The root cube
    // starts at the box's minimum corner and its centre min + half rounds, so its faces,
    // and those of its extreme children at every depth, can lie an ulp inside the box's
    // faces; a model face lying in a box face would then reach no cube. Per axis and per
    // side, the coordinate nearest the box's face that every extreme cube of depth 0 ... n
    // holds (as cube bounds round, fl(c - h) <= x, and as the cube tests round,
    // fl(x - c) >= -h) is found once, and coordinates between the face and it move onto it.
    // The sides are independent: a flat axis (min == max) keeps its plane, moved up an ulp
    // or two. A host module that builds a QELVizVoxelBox on its own root cube from a
    // bounding box uses it the same way (see QELVizVoxelBox.h).
    class QELVIZ_VOXELS_API FaceClamp
    {
    public:
        // Moves nothing.
        FaceClamp();
        // The box's corners and the root cube on them: its centre, its half size and the
        // number of halvings below it (the level count). No clamp without levels.
        FaceClamp(const QELMathPointf& min, const QELMathPointf& max, const QELMathPointf& center,
                  float halfSize, int nbLevels);

        // x0, y0, z0, ..., z2 in place: per axis, a coordinate v with min <= v < low becomes
        // low where the low side is clamped, otherwise one with high < v <= max becomes high
        // where the high side is; coordinates outside [min, max] stay. A triangle's area is
        // to be computed from the vertices this gives.
        void Apply(float vertices[9]) const;

        // The area the tree weighs a triangle by: half the length of e1 x e2 (e1 = V1 - V0,
        // e2 = V2 - V0), squares summed y, x, z in single precision. Both octrees' callers
        // take it from here so that competing triangles rank alike in each.
        static float Area(const float vertices[9]);

        bool ClampsLow(int axis) const { return _clampsLow[axis]; }
        bool ClampsHigh(int axis) const { return _clampsHigh[axis]; }
        float GetLow(int axis) const { return _low[axis]; }
        float GetHigh(int axis) const { return _high[axis]; }

    private:
        float _min[3];
        float _max[3];
        float _low[3];
        float _high[3];
        bool _clampsLow[3];
        bool _clampsHigh[3];
    };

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
    QELVizVoxelTreeLevel* _levels;
    int _nbLevels;
    float _sizeLimit;
    float _halfSize;
    QELMathPointf _center;

    FaceClamp _faceClamp;
    bool _outOfMemory;

    static float _sizeInMM;
};
