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

// The thirteen locations of one GetTessellationArrays / Clear exchange, in
// their order. Counts start at 0 so a primitive that writes none draws nothing.
struct QELTessellationArrays
{
    int allocated = 0;
    float* vertices = nullptr;
    int verticesSize = 0;
    float* normals = nullptr;
    int normalsSize = 0;
    int* triangles = nullptr;
    int nbTriangles = 0;
    int* strips = nullptr;
    int nbStrips = 0;
    int* stripLengths = nullptr;
    int* fans = nullptr;
    int nbFans = 0;
    int* fanLengths = nullptr;

    void Request(QEL3DBoundingGP& primitive)
    {
        primitive.GetTessellationArrays(&allocated, &vertices, &verticesSize, &normals,
                                        &normalsSize, &triangles, &nbTriangles, &strips, &nbStrips,
                                        &stripLengths, &fans, &nbFans, &fanLengths);
    }

    // Hands arrays made for this request back through Clear; lent ones stay.
    void Return(QEL3DBoundingGP& primitive)
    {
        if (allocated != 0)
        {
            primitive.Clear(&allocated, &vertices, &verticesSize, &normals, &normalsSize,
                            &triangles, &nbTriangles, &strips, &nbStrips, &stripLengths, &fans,
                            &nbFans, &fanLengths);
        }
    }
};

// Calls emit(first, second, third) with vertex offsets for every triangle:
// separate triangles, then strips, then fans, each in order. A run shorter
// than three gives nothing, but its cursor still moves past its indices.
// Strip triangles keep the order S[n], S[n+1], S[n+2]: nothing is swapped.
template <class Emit> void QELForEachTriangle(const QELTessellationArrays& a, Emit&& emit)
{
    const int* corners = a.triangles;
    for (int t = 0; t < a.nbTriangles; ++t, corners += 3)
    {
        emit(corners[0], corners[1], corners[2]);
    }

    const int* strip = a.strips;
    for (int j = 0; j < a.nbStrips; ++j)
    {
        const int length = a.stripLengths[j];
        for (int n = 0; n + 2 < length; ++n)
        {
            emit(strip[n], strip[n + 1], strip[n + 2]);
        }
        strip += length;
    }

    const int* fan = a.fans;
    for (int j = 0; j < a.nbFans; ++j)
    {
        const int length = a.fanLengths[j];
        for (int k = 0; k + 2 < length; ++k)
        {
            emit(fan[0], fan[k + 1], fan[k + 2]);
        }
        fan += length;
    }
}
