// Face normals: the block-at-a-time arithmetic gives each triangle the bits of the one
// triangle at a time function, awkward triangles included, and the corner copies come
// out the same on one thread (each block put on the corners at once) as on several
// (all normals made first).
#include "scene/FaceNormals.h"
#include "scene/SceneData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

void AddTriangle(SceneMesh& mesh, const float (&corners)[9])
{
    const int first = static_cast<int>(mesh.vertices.size() / 3);
    mesh.vertices.insert(mesh.vertices.end(), corners, corners + 9);
    mesh.triangles.insert(mesh.triangles.end(), {first, first + 1, first + 2});
}

// To the bit: -0 is not 0, and a NaN would not equal itself.
bool SameBits(const float* a, const float* b)
{
    std::uint32_t x[3];
    std::uint32_t y[3];
    std::memcpy(x, a, sizeof x);
    std::memcpy(y, b, sizeof y);
    return x[0] == y[0] && x[1] == y[1] && x[2] == y[2];
}

// A grid of rows by columns quads, two triangles each starting at the same corner.
SceneMesh Grid(int rows, int columns)
{
    SceneMesh mesh;
    for (int i = 0; i <= rows; ++i)
    {
        for (int j = 0; j <= columns; ++j)
        {
            const float x = static_cast<float>(j) * 0.37f;
            const float y = static_cast<float>(i) * 0.61f;
            mesh.vertices.insert(mesh.vertices.end(), {x, y, std::sin(x) * std::cos(y)});
        }
    }
    for (int i = 0; i < rows; ++i)
    {
        for (int j = 0; j < columns; ++j)
        {
            const int a = i * (columns + 1) + j;
            const int b = a + columns + 1;
            mesh.triangles.insert(mesh.triangles.end(), {a, b, b + 1, a, b + 1, a + 1});
        }
    }
    return mesh;
}

// Each triangle's normal, at its first corner, is the winding normal of its corners.
void ExpectOwnWindingNormals(const SceneMesh& before, const SceneMesh& mesh)
{
    ASSERT_EQ(mesh.triangles.size(), before.triangles.size());
    for (std::size_t t = 0; t < before.triangles.size(); t += 3)
    {
        const auto corner = [&](std::size_t k)
        { return &before.vertices[3 * static_cast<std::size_t>(before.triangles[t + k])]; };
        float expected[3];
        WindingNormal(corner(0), corner(1), corner(2), expected);
        const std::size_t first = static_cast<std::size_t>(mesh.triangles[t]);
        EXPECT_TRUE(SameBits(&mesh.normals[3 * first], expected)) << "triangle " << t / 3;
        for (const float n : expected)
        {
            EXPECT_TRUE(std::isfinite(n));
        }
    }
}

TEST(FaceNormals, EachTriangleGetsTheBitsOfItsOwnWindingNormal)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float big = 3e38f;
    const float tiny = 1e-30f;
    // Degenerate, overflowing, underflowing, non-finite and signed-zero triangles.
    const float awkward[][9] = {
        {0, 0, 0, 1, 0, 0, 2, 0, 0},
        {0, 0, 0, big, 0, 0, 0, big, 0},
        {0, 0, 0, tiny, 0, 0, 0, tiny, 0},
        {0, 0, 0, inf, 0, 0, 0, 1, 0},
        {nan, 0, 0, 1, 0, 0, 0, 1, 0},
        {-0.0f, 0, 0, 0, -1, 0, 0, 0, -1},
        {1e20f, 1, 1, 1e20f, 2, 1, 1e20f, 1, 2},
        {0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    SceneMesh mesh;
    // More than one block, the last one partly filled, the awkward ones throughout.
    for (int t = 0; t < 700; ++t)
    {
        const float s = static_cast<float>(t);
        const float plain[9] = {s, 0, 0, s + 1, 0.5f, 0, s, 1, 0.25f * s};
        AddTriangle(mesh, t % 7 == 0 ? awkward[(t / 7) % 8] : plain);
    }
    const SceneMesh before = mesh;
    // One thread puts each block on the corners at once, several make all the normals first.
    for (const unsigned int workers : {1u, 4u})
    {
        SCOPED_TRACE(workers);
        mesh = before;
        GiveFaceNormals(mesh, workers);
        ExpectOwnWindingNormals(before, mesh);
    }
}

TEST(FaceNormals, ACornerStartingTrianglesOfOtherNormalsIsCopiedInTriangleOrder)
{
    // Three triangles from corner 0: the second lies in the first's plane, the third
    // does not and gets a copy of corner 0 at the end.
    const float up[3] = {0, 0, 1};
    const float side[3] = {0, 1, 0};
    for (const unsigned int workers : {1u, 4u})
    {
        SCOPED_TRACE(workers);
        SceneMesh mesh;
        mesh.vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1};
        mesh.triangles = {0, 1, 2, 0, 2, 3, 0, 4, 1};
        GiveFaceNormals(mesh, workers);
        EXPECT_EQ(mesh.triangles, (std::vector<int>{0, 1, 2, 0, 2, 3, 5, 4, 1}));
        ASSERT_EQ(mesh.vertices.size(), 18u);
        EXPECT_TRUE(SameBits(&mesh.vertices[15], &mesh.vertices[0]));
        EXPECT_TRUE(SameBits(&mesh.normals[0], up));
        EXPECT_TRUE(SameBits(&mesh.normals[15], side));
    }
}

TEST(FaceNormals, WorkersChangeNothing)
{
    // Large enough for the new pages to be faulted in on the workers.
    SceneMesh one = Grid(500, 700);
    SceneMesh several = one;
    GiveFaceNormals(one, 1);
    GiveFaceNormals(several, 4);
    EXPECT_EQ(one.vertices.size(), 3 * (501u * 701u + 500u * 700u));
    EXPECT_TRUE(one.vertices == several.vertices);
    EXPECT_TRUE(one.normals == several.normals);
    EXPECT_TRUE(one.triangles == several.triangles);
}

} // namespace
