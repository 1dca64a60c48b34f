// QELVizVoxelBox: the pointer-linked octree. Each node owns up to eight
// children (slot k = octant k: bit 0 +x, bit 1 +y, bit 2 +z), refines accepted
// triangles down to a minimum half size, and keeps the normal of the heaviest
// triangle it accepted, with the weight its caller gives.
//
// Cubes are closed (centre +/- half, bounds included); single precision.
// A root cube built from a bounding box as the tree builds it (centre min + half)
// can have its faces an ulp inside the box's faces, and a model face lying in a
// box face then reaches no cube. A host module that does so passes every triangle
// through QELVizVoxelTree::FaceClamp made from that box, the cube and its level
// count, and weights it by the area of the clamped vertices: the box then keeps
// such faces, and encodes what the tree encodes on the same triangles.
// Depth is bounded by the float range: h <= FLT_MAX and m >= 2^-149 give at
// most 278 levels, so the per-level recursions stay shallow.
#pragma once

#include "QELVizVoxelsExport.h"

#include "QELMathPointf.h"

class QELStreamer;
class QELVizVoxelRep;

// Every node is its own allocation, so it costs more time and heap per cell than
// the level-table tree; bench/README.md has the measured figures.
class QELVIZ_VOXELS_API QELVizVoxelBox
{
public:
    QELVizVoxelBox();
    QELVizVoxelBox(const QELMathPointf& center, float halfSize, float minHalfSize);
    QELVizVoxelBox(const QELVizVoxelBox&) = delete;
    QELVizVoxelBox& operator=(const QELVizVoxelBox&) = delete;
    virtual ~QELVizVoxelBox();

    // 1 when accepted. A box refuses every triangle unless its minimum half
    // size is positive and finite and its half size finite and not below it.
    int AddTriangle(float x0, float y0, float z0, float x1, float y1, float z1, float x2, float y2,
                    float z2, float nx, float ny, float nz, float weight);
    // Leaves a filled slot or an octant outside 0-7 alone; when memory runs
    // out the slot stays empty and the parent is out of memory.
    static void CreateChild(QELVizVoxelBox& parent, QELVizVoxelBox*& slot, int octant);
    unsigned int GetDepth();

    const QELMathPointf& GetCenter() const { return _center; }
    QELVizVoxelBox** GetChildren() { return _children; }
    float GetHalfSize() const { return _halfSize; }
    int HasTriangles() const { return _hasTriangles ? 1 : 0; }
    void SetLeafNode(int leaf) { _leafNode = static_cast<unsigned int>(leaf) & 1u; }

    // Out of memory: a child could not be allocated here or below (insertion
    // skipped that octant), so the shape is partial. BuildRep then returns null
    // and Stream marks its streamer failed, as the tree refuses a partial result.
    bool IsOutOfMemory() const { return _outOfMemory != 0; }

    unsigned int StreamLevel(QELStreamer& streamer, int level, int depth);
    void GetNormalLevel(int level, int depth, unsigned short* normals, int& count);
    // The header, then one "Level<L>" child container per level; a level that
    // cannot be written marks the streamer failed instead of being left out.
    void Stream(QELStreamer& streamer, int levels);
    // Levels 0 .. D-2 (one record, byte 0x00, when D = 1); null without memory.
    QELVizVoxelRep* BuildRep();

private:
    // AddTriangle's two halves: this node's own test (t: P0, P1, P2, normal), tried with
    // testHalf, and what follows once it passed. unit and depth are the widening rule's
    // (QELVizWidenedHalf.h), measured from the node AddTriangle was called on.
    int Accepts(const float t[12], float testHalf) const;
    void Refine(const float t[12], float weight, float unit, int depth);

    QELVizVoxelBox* _children[8];
    QELMathPointf _center;
    float _halfSize;
    float _minHalfSize;
    float _normal[3];
    float _normalWeight;
    unsigned int _hasTriangles : 1;
    unsigned int _leafNode : 1; // written for callers that mark leaves; no encoding reads it
    unsigned int _outOfMemory : 1;
};
