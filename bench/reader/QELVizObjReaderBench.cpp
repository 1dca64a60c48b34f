// The OBJ readers side by side: assimp as the tool calls it (ModelLoader, in process) and
// tinyobjloader's LoadObj (Debian's libtinyobjloader-dev) with the triangles then gathered
// into flat arrays, on the generated (3, 7) torus-knot tube of 2,048,000 triangles written
// once as an indexed OBJ (shared vertices, "v" and "f" lines only) in the system's temporary
// folder. Only the parse is measured: no isolation, no scene build.
#include "QELVizBenchMeshes.h"
#include "base/Progress.h"
#include "read/ModelLoader.h"
#include "scene/SceneData.h"

#include <benchmark/benchmark.h>
#include <tiny_obj_loader.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{

// Turns the mesh's unshared corners back into an indexed OBJ: each corner is looked up by the bits
// of its position, a new position takes the next number, and faces refer to those numbers. The 2 *
// 8000 * 128 triangles give 6,144,000 corners but at most 8000 * 128 = 1,024,000 positions.
std::string WriteObj()
{
    const std::string path = "/tmp/qelviz-bench-knot.obj";
    const float boxMin[3] = {0.0f, 0.0f, 0.0f};
    const float boxMax[3] = {1000.0f, 1000.0f, 1000.0f};
    const QELVizBenchMesh mesh = MakeTorusKnotTube(3.0, 7.0, 8000, 128, boxMin, boxMax);
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> buckets;
    // Points into mesh.vertices, so the mesh must stay alive and unresized until the last "v" line
    // is written.
    std::vector<const float*> points;
    std::vector<std::uint32_t> corners;
    for (std::size_t i = 0; i < mesh.vertices.size(); i += 3)
    {
        const float* p = &mesh.vertices[i];
        std::uint32_t bits[3];
        std::memcpy(bits, p, sizeof bits);
        // Different positions may share a key, so it only picks a bucket; the memcmp below decides
        // equality.
        const std::uint64_t key =
            (std::uint64_t{bits[0]} * 73856093u) ^ (std::uint64_t{bits[1]} * 19349663u) ^ bits[2];
        std::vector<std::uint32_t>& bucket = buckets[key];
        std::uint32_t found = UINT32_MAX;
        for (const std::uint32_t v : bucket)
        {
            // Comparing bits is enough because a grid point shared by several triangles goes
            // through the same scaling and rounding each time. 0.0 and -0.0 would count as two
            // points.
            if (std::memcmp(points[v], p, 12) == 0)
            {
                found = v;
            }
        }
        if (found == UINT32_MAX)
        {
            found = static_cast<std::uint32_t>(points.size());
            points.push_back(p);
            bucket.push_back(found);
        }
        corners.push_back(found);
    }
    std::FILE* out = std::fopen(path.c_str(), "w");
    for (const float* p : points)
    {
        // Nine significant digits are enough for a float to read back to the same value.
        std::fprintf(out, "v %.9g %.9g %.9g\n", static_cast<double>(p[0]),
                     static_cast<double>(p[1]), static_cast<double>(p[2]));
    }
    for (std::size_t c = 0; c < corners.size(); c += 3)
    {
        // OBJ numbers vertices from 1, so corners 0, 1, 2 become "f 1 2 3".
        std::fprintf(out, "f %u %u %u\n", corners[c] + 1, corners[c + 1] + 1, corners[c + 2] + 1);
    }
    std::fclose(out);
    return path;
}

// The static runs WriteObj on the first call only; both benchmarks then read the same file.
const std::string& ObjFile()
{
    static const std::string path = WriteObj();
    return path;
}

void BM_ObjAssimp(benchmark::State& state)
{
    std::size_t triangles = 0;
    for (auto _ : state)
    {
        Progress progress(false);
        SceneData data;
        std::string error;
        if (!ReadMeshModel(ObjFile(), data, progress, error))
        {
            state.SkipWithError(error.c_str());
            return;
        }
        // Reset each iteration, so the counter reports one parse rather than a sum over the
        // iterations.
        triangles = 0;
        for (const SceneMesh& mesh : data.meshes)
        {
            triangles += mesh.triangles.size() / 3;
        }
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}

void BM_ObjTinyobj(benchmark::State& state)
{
    std::size_t triangles = 0;
    for (auto _ : state)
    {
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warning;
        std::string error;
        // The null argument gives no material folder, and true asks for triangulated faces, which
        // the division by 3 below relies on.
        if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &error, ObjFile().c_str(),
                              nullptr, true))
        {
            state.SkipWithError(error.c_str());
            return;
        }
        // The arrays a scene mesh holds: vertices as read, three vertex numbers per triangle.
        std::vector<float> vertices(attrib.vertices.begin(), attrib.vertices.end());
        std::vector<int> corners;
        for (const tinyobj::shape_t& shape : shapes)
        {
            corners.reserve(corners.size() + shape.mesh.indices.size());
            for (const tinyobj::index_t& index : shape.mesh.indices)
            {
                // Only the position number is kept; it indexes vertices in threes, as x, y, z.
                corners.push_back(index.vertex_index);
            }
        }
        triangles = corners.size() / 3;
        // Keeps the compiler from dropping the gathered arrays, which nothing else reads.
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(corners.data());
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}

// A fixed three iterations in each of three repetitions, so nine parses per reader whatever their
// speed.
BENCHMARK(BM_ObjAssimp)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_ObjTinyobj)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

} // namespace
