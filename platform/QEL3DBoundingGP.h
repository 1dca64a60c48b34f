// Tessellated primitives. A QEL3DBoundingGP hands out its tessellation through
// thirteen out-parameters: vertex floats (x, y, z per vertex), normal floats
// (3 floats = one normal for the whole primitive, else one per vertex), and
// index lists for separate triangles, strips and fans. Indices are offsets in
// floats (3 * vertex number). Sizes count floats. Arrays are lent (allocation
// flag 0) or, with kAllocateOnRequest, fresh copies (flag 1) that Clear frees.
#pragma once

#include "QELPlatformExport.h"

#include <vector>

struct QELTessellation
{
    std::vector<float> vertices;
    std::vector<float> normals;
    std::vector<int> triangles;    // 3 offsets per separate triangle
    std::vector<int> strips;       // all strips' offsets, end to end
    std::vector<int> stripLengths; // offsets per strip
    std::vector<int> fans;         // all fans' offsets, end to end
    std::vector<int> fanLengths;   // offsets per fan
};

class QELRender;

// Clear on lent arrays frees nothing. A copy that cannot be allocated is
// handed out as an empty tessellation (all counts 0, all pointers null, flag
// 0), and so is a tessellation that is not well formed: renders read the
// arrays without bounds tests, so every offset and length is checked once, on
// construction.
class QEL_PLATFORM_API QEL3DBoundingGP
{
public:
    enum Ownership
    {
        kLendArrays = 0,
        kAllocateOnRequest = 1
    };

    explicit QEL3DBoundingGP(QELTessellation tessellation, Ownership ownership = kLendArrays);
    QEL3DBoundingGP(const QEL3DBoundingGP&) = delete;
    QEL3DBoundingGP& operator=(const QEL3DBoundingGP&) = delete;
    virtual ~QEL3DBoundingGP();

    virtual void GetTessellationArrays(int* allocated, float** vertices, int* verticesSize,
                                       float** normals, int* normalsSize, int** triangles,
                                       int* nbTriangles, int** strips, int* nbStrips,
                                       int** stripLengths, int** fans, int* nbFans,
                                       int** fanLengths);
    virtual void Clear(int* allocated, float** vertices, int* verticesSize, float** normals,
                       int* normalsSize, int** triangles, int* nbTriangles, int** strips,
                       int* nbStrips, int** stripLengths, int** fans, int* nbFans,
                       int** fanLengths);

    // Issues the draw call of this primitive's kind on `render`.
    virtual void DrawInto(QELRender& render) = 0;

    const QELTessellation& GetTessellation() const { return _tessellation; }
    Ownership GetOwnership() const { return _ownership; }
    // Every offset lies inside the vertex array (and, with per-vertex normals,
    // the normal array), no length is negative and the lengths fit their lists.
    bool IsWellFormed() const { return _wellFormed; }
    // Sets of allocated copies handed out and not yet returned through Clear.
    int GetNbOutstandingArrays() const { return _outstanding; }
    // Every call of Clear, whatever the allocation flag it was given.
    int GetNbClearCalls() const { return _nbClearCalls; }

private:
    [[nodiscard]] bool MakeCopies(float** vertices, float** normals, int** triangles, int** strips,
                                  int** stripLengths, int** fans, int** fanLengths) const;

    QELTessellation _tessellation;
    Ownership _ownership;
    int _outstanding = 0;
    int _nbClearCalls = 0;
    bool _wellFormed = false;
};

class QEL_PLATFORM_API QEL3DFaceGP : public QEL3DBoundingGP
{
public:
    using QEL3DBoundingGP::QEL3DBoundingGP;
    void DrawInto(QELRender& render) override;
};

class QEL_PLATFORM_API QEL3DPlanarFaceGP : public QEL3DFaceGP
{
public:
    using QEL3DFaceGP::QEL3DFaceGP;
    void DrawInto(QELRender& render) override;
};

// The cylinder carries the int its draw call passes (0 unless set); renders
// that only capture geometry ignore it.
class QEL_PLATFORM_API QEL3DCylinderGP : public QEL3DBoundingGP
{
public:
    using QEL3DBoundingGP::QEL3DBoundingGP;
    void DrawInto(QELRender& render) override;

    void SetDrawMode(int mode) { _drawMode = mode; }
    int GetDrawMode() const { return _drawMode; }

private:
    int _drawMode = 0;
};

class QEL_PLATFORM_API QEL3DCurvedPipeGP : public QEL3DBoundingGP
{
public:
    using QEL3DBoundingGP::QEL3DBoundingGP;
    void DrawInto(QELRender& render) override;
};
