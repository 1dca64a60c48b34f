// Cost of one triangle and cube test, on the mix of cells an octree descent
// really asks about: small random triangles (half a cell to four cells across at
// the finest of six levels) pushed down from the root, every child of every
// overlapped cube tested. The pairs are recorded once, outside the timed loop,
// and split into hits and misses; each benchmark iteration is one test, so
// the Time column reads directly as nanoseconds per test.
// Cubes are closed (centre +- half), as in the library.
#include "QELVizTriangleCube.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace
{

struct CellQuery
{
    QELMathPointf centre;
    float halfSize;
    std::uint32_t triangle; // index into Workload::triangles, 9 floats each
};

struct Workload
{
    std::vector<float> triangles;
    std::vector<CellQuery> all;
    std::vector<CellQuery> hits;
    std::vector<CellQuery> misses;
};

constexpr int kLevels = 6;
constexpr float kRootHalf = 32.0f; // finest cells of side 1 under a root of side 64
constexpr int kTriangles = 4000;

int Overlaps(const Workload& w, const CellQuery& q)
{
    const float* t = &w.triangles[9 * static_cast<std::size_t>(q.triangle)];
    return TriangleCubeOverlap(q.centre, q.halfSize, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7],
                               t[8]);
}

void Descend(Workload& w, std::uint32_t triangle, const QELMathPointf& centre, float half,
             int depth)
{
    if (depth == kLevels)
    {
        return;
    }
    const float childHalf = half * 0.5f;
    for (int k = 0; k < 8; ++k)
    {
        const QELMathPointf child(centre.x + ((k & 1) ? childHalf : -childHalf),
                                  centre.y + ((k & 2) ? childHalf : -childHalf),
                                  centre.z + ((k & 4) ? childHalf : -childHalf));
        const CellQuery q{child, childHalf, triangle};
        w.all.push_back(q);
        if (Overlaps(w, q) != 0)
        {
            w.hits.push_back(q);
            Descend(w, triangle, child, childHalf, depth + 1);
        }
        else
        {
            w.misses.push_back(q);
        }
    }
}

const Workload& SharedWorkload()
{
    static const Workload workload = []
    {
        Workload w;
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> position(-kRootHalf + 2.0f, kRootHalf - 2.0f);
        std::uniform_real_distribution<float> offset(-1.0f, 1.0f);
        std::uniform_real_distribution<float> size(0.25f, 2.0f);
        for (std::uint32_t i = 0; i < kTriangles; ++i)
        {
            const float anchor[3] = {position(rng), position(rng), position(rng)};
            const float reach = size(rng);
            for (int v = 0; v < 9; ++v)
            {
                w.triangles.push_back(anchor[v % 3] + reach * offset(rng));
            }
            Descend(w, i, QELMathPointf(0.0f, 0.0f, 0.0f), kRootHalf, 0);
        }
        return w;
    }();
    return workload;
}

enum class Set
{
    All,
    Hits,
    Misses,
};

const std::vector<CellQuery>& Queries(const Workload& w, Set set)
{
    return set == Set::Hits ? w.hits : (set == Set::Misses ? w.misses : w.all);
}

// One test per benchmark iteration, cycling through the recorded cells, so the
// Time column is the cost of a single test.
template <typename Test> void RunCycling(benchmark::State& state, Set set, Test test)
{
    const Workload& w = SharedWorkload();
    const std::vector<CellQuery>& queries = Queries(w, set);
    std::size_t next = 0;
    for (auto _ : state)
    {
        const CellQuery& q = queries[next];
        next = next + 1 == queries.size() ? 0 : next + 1;
        const float* t = &w.triangles[9 * static_cast<std::size_t>(q.triangle)];
        int result = test(q, t);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["share_of_descent"] =
        static_cast<double>(queries.size()) / static_cast<double>(w.all.size());
}

void BM_TriangleCubeOverlap(benchmark::State& state, Set set)
{
    RunCycling(state, set,
               [](const CellQuery& q, const float* t)
               {
                   return TriangleCubeOverlap(q.centre, q.halfSize, t[0], t[1], t[2], t[3], t[4],
                                              t[5], t[6], t[7], t[8]);
               });
}

void BM_TriangleInsideCube(benchmark::State& state, Set set)
{
    RunCycling(state, set,
               [](const CellQuery& q, const float* t)
               {
                   return TriangleInsideCube(q.centre, q.halfSize, t[0], t[1], t[2], t[3], t[4],
                                             t[5], t[6], t[7], t[8]);
               });
}

// The same axes in the published order, edge axes before the face axes, to
// show what running the face axes first buys.
void BM_TriangleCubeOverlapEdgeAxesFirst(benchmark::State& state, Set set)
{
    RunCycling(state, set,
               [](const CellQuery& q, const float* t)
               {
                   using namespace QELVizTriangleCubeDetail;
                   const float centre[3] = {q.centre.x, q.centre.y, q.centre.z};
                   const float halfExtents[3] = {q.halfSize, q.halfSize, q.halfSize};
                   CentredTriangle centred;
                   CentreTriangle(centre, t, centred);
                   if (EdgeAxesSeparate(centred, halfExtents) ||
                       FaceAxesSeparate(centred, halfExtents))
                   {
                       return 0;
                   }
                   return TrianglePlaneOverlap(centred, halfExtents);
               });
}

// What the octrees do per cell: the cheap test first, the exact one only when
// the triangle is not wholly inside.
void BM_InsideThenOverlap(benchmark::State& state, Set set)
{
    RunCycling(state, set,
               [](const CellQuery& q, const float* t)
               {
                   return TriangleInsideCube(q.centre, q.halfSize, t[0], t[1], t[2], t[3], t[4],
                                             t[5], t[6], t[7], t[8]) != 0
                              ? 1
                              : TriangleCubeOverlap(q.centre, q.halfSize, t[0], t[1], t[2], t[3],
                                                    t[4], t[5], t[6], t[7], t[8]);
               });
}

} // namespace

BENCHMARK_CAPTURE(BM_TriangleCubeOverlap, Descent, Set::All);
BENCHMARK_CAPTURE(BM_TriangleCubeOverlap, Hits, Set::Hits);
BENCHMARK_CAPTURE(BM_TriangleCubeOverlap, Misses, Set::Misses);
BENCHMARK_CAPTURE(BM_TriangleCubeOverlapEdgeAxesFirst, Descent, Set::All);
BENCHMARK_CAPTURE(BM_TriangleCubeOverlapEdgeAxesFirst, Hits, Set::Hits);
BENCHMARK_CAPTURE(BM_TriangleCubeOverlapEdgeAxesFirst, Misses, Set::Misses);
BENCHMARK_CAPTURE(BM_TriangleInsideCube, Descent, Set::All);
BENCHMARK_CAPTURE(BM_TriangleInsideCube, Hits, Set::Hits);
BENCHMARK_CAPTURE(BM_TriangleInsideCube, Misses, Set::Misses);
BENCHMARK_CAPTURE(BM_InsideThenOverlap, Descent, Set::All);
