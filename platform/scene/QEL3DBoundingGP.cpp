// Tessellated primitives: handing out the thirteen tessellation arrays, either
// lent from the primitive's own vectors or as fresh copies returned through
// Clear, and the draw call of each kind.
//
// Counts handed out: sizes in floats for vertices and normals, triangles as
// whole triples (a trailing partial triple is not a triangle), strips and fans
// as the number of lengths.
#include "QEL3DBoundingGP.h"

#include "QELRender.h"

#include <climits>
#include <cstring>
#include <new>
#include <utility>

namespace
{

bool OffsetsInside(const std::vector<int>& offsets, std::size_t begin, std::size_t end,
                   std::size_t vertexFloats)
{
    for (std::size_t i = begin; i < end; ++i)
    {
        const int offset = offsets[i];
        if (offset < 0 || static_cast<std::size_t>(offset) + 3 > vertexFloats)
        {
            return false;
        }
    }
    return true;
}

// Lengths are non-negative and their sum fits the index list. Only runs of
// three or more reach a triangle, but every offset of the list is checked.
bool RunsInside(const std::vector<int>& offsets, const std::vector<int>& lengths,
                std::size_t vertexFloats)
{
    std::size_t total = 0;
    for (const int length : lengths)
    {
        if (length < 0)
        {
            return false;
        }
        total += static_cast<std::size_t>(length);
        if (total > offsets.size())
        {
            return false;
        }
    }
    return OffsetsInside(offsets, 0, offsets.size(), vertexFloats);
}

template <class T> bool FitsInt(const std::vector<T>& values)
{
    return values.size() <= static_cast<std::size_t>(INT_MAX);
}

bool HasLongRun(const std::vector<int>& lengths)
{
    for (const int length : lengths)
    {
        if (length >= 3)
        {
            return true;
        }
    }
    return false;
}

bool IsWellFormedTessellation(const QELTessellation& t)
{
    if (!(FitsInt(t.vertices) && FitsInt(t.normals) && FitsInt(t.triangles) && FitsInt(t.strips) &&
          FitsInt(t.stripLengths) && FitsInt(t.fans) && FitsInt(t.fanLengths)))
    {
        return false;
    }
    const std::size_t vertexFloats = t.vertices.size();
    const std::size_t wholeTriples = t.triangles.size() - t.triangles.size() % 3;
    // With per-vertex normals every offset a triangle uses must also address a normal.
    const bool singleNormal = t.normals.size() == 3;
    const bool makesTriangles =
        wholeTriples > 0 || HasLongRun(t.stripLengths) || HasLongRun(t.fanLengths);
    if (!singleNormal && makesTriangles && t.normals.size() < vertexFloats)
    {
        return false;
    }
    return OffsetsInside(t.triangles, 0, wholeTriples, vertexFloats) &&
           RunsInside(t.strips, t.stripLengths, vertexFloats) &&
           RunsInside(t.fans, t.fanLengths, vertexFloats);
}

template <class T> int CountOf(const std::vector<T>& values)
{
    return static_cast<int>(values.size());
}

template <class T> T* DataOf(std::vector<T>& values)
{
    return values.empty() ? nullptr : values.data();
}

// An empty vector copies to null; anything else to a new array, or fails.
template <class T> [[nodiscard]] bool CopyOf(const std::vector<T>& values, T** out)
{
    *out = nullptr;
    if (values.empty())
    {
        return true;
    }
    T* copy = new (std::nothrow) T[values.size()];
    if (copy == nullptr)
    {
        return false;
    }
    std::memcpy(copy, values.data(), values.size() * sizeof(T));
    *out = copy;
    return true;
}

template <class T> void FreeArray(T** array)
{
    delete[] * array;
    *array = nullptr;
}

void FreeArrays(float** vertices, float** normals, int** triangles, int** strips,
                int** stripLengths, int** fans, int** fanLengths)
{
    FreeArray(vertices);
    FreeArray(normals);
    FreeArray(triangles);
    FreeArray(strips);
    FreeArray(stripLengths);
    FreeArray(fans);
    FreeArray(fanLengths);
}

} // namespace

QEL3DBoundingGP::QEL3DBoundingGP(QELTessellation tessellation, Ownership ownership)
    : _tessellation(std::move(tessellation)), _ownership(ownership),
      _wellFormed(IsWellFormedTessellation(_tessellation))
{
}

QEL3DBoundingGP::~QEL3DBoundingGP() = default;

bool QEL3DBoundingGP::MakeCopies(float** vertices, float** normals, int** triangles, int** strips,
                                 int** stripLengths, int** fans, int** fanLengths) const
{
    const QELTessellation& t = _tessellation;
    if (CopyOf(t.vertices, vertices) && CopyOf(t.normals, normals) &&
        CopyOf(t.triangles, triangles) && CopyOf(t.strips, strips) &&
        CopyOf(t.stripLengths, stripLengths) && CopyOf(t.fans, fans) &&
        CopyOf(t.fanLengths, fanLengths))
    {
        return true;
    }
    // The copies made before the failing one are released; the rest are null.
    FreeArrays(vertices, normals, triangles, strips, stripLengths, fans, fanLengths);
    return false;
}

void QEL3DBoundingGP::GetTessellationArrays(int* allocated, float** vertices, int* verticesSize,
                                            float** normals, int* normalsSize, int** triangles,
                                            int* nbTriangles, int** strips, int* nbStrips,
                                            int** stripLengths, int** fans, int* nbFans,
                                            int** fanLengths)
{
    *allocated = 0;
    *vertices = nullptr;
    *normals = nullptr;
    *triangles = nullptr;
    *strips = nullptr;
    *stripLengths = nullptr;
    *fans = nullptr;
    *fanLengths = nullptr;
    *verticesSize = 0;
    *normalsSize = 0;
    *nbTriangles = 0;
    *nbStrips = 0;
    *nbFans = 0;
    if (!_wellFormed)
    {
        return;
    }

    QELTessellation& t = _tessellation;
    if (_ownership == kAllocateOnRequest)
    {
        if (!MakeCopies(vertices, normals, triangles, strips, stripLengths, fans, fanLengths))
        {
            return;
        }
        *allocated = 1;
        ++_outstanding;
    }
    else
    {
        *vertices = DataOf(t.vertices);
        *normals = DataOf(t.normals);
        *triangles = DataOf(t.triangles);
        *strips = DataOf(t.strips);
        *stripLengths = DataOf(t.stripLengths);
        *fans = DataOf(t.fans);
        *fanLengths = DataOf(t.fanLengths);
    }
    *verticesSize = CountOf(t.vertices);
    *normalsSize = CountOf(t.normals);
    *nbTriangles = CountOf(t.triangles) / 3;
    *nbStrips = CountOf(t.stripLengths);
    *nbFans = CountOf(t.fanLengths);
}

void QEL3DBoundingGP::Clear(int* allocated, float** vertices, int* verticesSize, float** normals,
                            int* normalsSize, int** triangles, int* nbTriangles, int** strips,
                            int* nbStrips, int** stripLengths, int** fans, int* nbFans,
                            int** fanLengths)
{
    ++_nbClearCalls;
    if (*allocated == 0)
    {
        return; // lent arrays stay with the primitive
    }
    FreeArrays(vertices, normals, triangles, strips, stripLengths, fans, fanLengths);
    *verticesSize = 0;
    *normalsSize = 0;
    *nbTriangles = 0;
    *nbStrips = 0;
    *nbFans = 0;
    *allocated = 0;
    if (_outstanding > 0)
    {
        --_outstanding;
    }
}

void QEL3DFaceGP::DrawInto(QELRender& render)
{
    render.Draw3DFace(*this);
}

void QEL3DPlanarFaceGP::DrawInto(QELRender& render)
{
    render.Draw3DPlanarFace(*this);
}

void QEL3DCylinderGP::DrawInto(QELRender& render)
{
    render.Draw3DCylinder(*this, _drawMode);
}

void QEL3DCurvedPipeGP::DrawInto(QELRender& render)
{
    render.Draw3DCurvedPipe(*this);
}
