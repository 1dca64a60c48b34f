// QELVizVoxelTree: the level-table octree. Each depth keeps flat tables indexed
// by node number (children as 32-bit indices, the raw normal and area of the
// heaviest triangle); there is no allocation per node.
//
// Conventions: a cube spans centre +/- half on every axis, bounds included;
// octant k = bit 0 +x, bit 1 +y, bit 2 +z; sizes in model millimetres; all
// arithmetic in single precision. Level L is the set of cubes at depth L + 1.
#pragma once

#include "QELVizVoxelsExport.h"

#include "QELGraphicAttributeSet.h"
#include "QELMathPointf.h"

class QELStreamer;
class QELVizVoxelRep;

struct QELVizVoxelTreeLevel
{
    int* _children;          // 8 per node slot, -1 where the octant has no child
    unsigned int _current;   // node of depth d + 1 the running traversal visits
    unsigned int _capacity;  // node slots allocated in each table
    unsigned int _nbBoxes;   // nodes existing at depth d + 1
    float* _normals;         // 3 per node slot, raw, of the heaviest triangle
    float* _weights;         // 1 per node slot, that triangle's area
};

class QELVIZ_VOXELS_API QELVizVoxelTree
{
public:
    // min and max are the corners of the box to cover; the int has no effect.
    QELVizVoxelTree(QELMathPointf& min, QELMathPointf& max, int unused);
    QELVizVoxelTree(const QELVizVoxelTree&) = delete;
    QELVizVoxelTree& operator=(const QELVizVoxelTree&) = delete;
    virtual ~QELVizVoxelTree();

    void AddTriangle(float x0, float y0, float z0, float x1, float y1, float z1, float x2,
                     float y2, float z2, float nx, float ny, float nz,
                     const QELGraphicAttributeSet& attributes);

    unsigned int GetNbBoxes(unsigned int level);
    unsigned int GetNbLevels();

    // A new representation owned by the caller, or null.
    QELVizVoxelRep* BuildRep();
    QELGraphicAttributeSet GetDominantAttribute();

    static float GetSizeInMM();
    static void SetSizeInMM(float size);

private:
    int RecursiveAdd(const QELMathPointf& center, float halfSize, int depth, float x0, float y0,
                     float z0, float x1, float y1, float z1, float x2, float y2, float z2,
                     float nx, float ny, float nz, float area, int inside);
    int StreamLevel(QELStreamer& streamer, int level, int depth);
    void GetNormalLevel(int level, int depth, unsigned short* normals, int& count);

    QELVizVoxelTreeLevel* _levels;
    int _nbLevels;
    float _sizeLimit;
    float _halfSize;
    QELMathPointf _center;

    static float _sizeInMM;
};
