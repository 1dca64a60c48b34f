// The exports into other tools' formats, read back by those tools' own
// readers: the OpenVDB grids by OpenVDB, the glTF binary by assimp, and the
// binvox grid by a decoder of its run-length code written here; then the tool
// writing all three from a run and again from the saved container.
#include "ToolTestSupport.h"
#include "export/BinvoxWriter.h"
#include "export/GlbWriter.h"
#include "export/volume/VdbWriter.h"
#include "result/SolidCells.h"
#include "result/VoxelCells.h"
#include "result/VoxelResult.h"

#include "QELVizVoxelGeometry.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <openvdb/io/Stream.h>
#include <openvdb/openvdb.h>

#include <sstream>

namespace
{

// One level on the cube centre (10, 20, 30), half 4: the set bits of `byte`
// are cells of side 4 in the octants they name.
struct CellCase
{
    // Also becomes the test's name suffix through the generator at the instantiation, so it must
    // be unique and made of letters, digits or underscores.
    const char* name;
    // Bit k stands for the octant whose x, y and z steps are bits 0, 1 and 2 of k. So 0x81 sets
    // octants 0 and 7, the low corner (0, 0, 0) and the far one (1, 1, 1).
    unsigned char byte;
    unsigned int exposedFaces; // faces no other cell covers
};

// The face counts are six per cell less two for each face a pair shares. The L of octants 0, 1 and
// 2 has two shared faces, 18 - 4 = 14; the full cube has twelve, 48 - 24 = 24.
const CellCase kCellCases[] = {
    {"OneCell", 0x01, 6},
    {"TwoNeighboursAlongX", 0x03, 10},
    {"TwoTouchingOnlyAtACorner", 0x81, 12},
    {"LShapeOfThree", 0x07, 14},
    {"FullCube", 0xFF, 24},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CellCase; without it a failure would print the parameter as raw bytes.
void PrintTo(const CellCase& c, std::ostream* os)
{
    *os << c.name;
}

// The cube spans 6 .. 14 in x, 16 .. 24 in y and 26 .. 34 in z, so cell centres fall on 8 or 12,
// 18 or 22, and 28 or 32. The three centre coordinates differ so that a swapped axis shows up.
TreeSection OneLevelTree(unsigned char byte)
{
    TreeSection tree;
    tree.nbLevels = 1;
    tree.center = QELMathPointf(10.0f, 20.0f, 30.0f);
    tree.halfSize = 4.0f;
    tree.halfSizeInt = 4;
    // The root is the one node, so its single normal serves every cell. The y and z parts differ,
    // which lets the colour check tell the two axes apart.
    tree.levels = {VoxelLevelData{{byte}, {QELVizCompressNormal(0.0f, 0.6f, 0.8f)}}};
    return tree;
}

// The cells extracted here are the common input of the VDB, GLB and binvox tests, and also the
// reference that their read-back results are compared with.
class ExchangeExport : public ::testing::TestWithParam<CellCase>
{
protected:
    void SetUp() override
    {
        tree = OneLevelTree(GetParam().byte);
        std::string error;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on
        // extracted cells.
        ASSERT_TRUE(ExtractFinestCells(tree, cells, error)) << error;
    }
    TreeSection tree;
    CellSet cells;
};

// --- OpenVDB ---

TEST_P(ExchangeExport, VdbGridsPutEachCellAtItsCentreWithItsNormal)
{
    std::vector<unsigned char> bytes;
    std::string error;
    ASSERT_TRUE(FormatVdb(cells, tree, {}, "part.stl", CellPaint(), bytes, error)) << error;

    // Building the string from an iterator pair keeps the zero bytes of the binary data, which a C
    // string would cut at.
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    const openvdb::GridPtrVecPtr grids = openvdb::io::Stream(in).getGrids();
    ASSERT_EQ(grids->size(), 2u);
    // The typed cast gives a null pointer when the stored grid has another value type, so the null
    // checks below are the type checks.
    const auto occupancy = openvdb::GridBase::grid<openvdb::BoolGrid>((*grids)[0]);
    const auto normals = openvdb::GridBase::grid<openvdb::Vec3SGrid>((*grids)[1]);
    ASSERT_NE(occupancy, nullptr) << "the first grid is the bool occupancy";
    ASSERT_NE(normals, nullptr) << "the second grid holds vec3 normals";
    EXPECT_EQ(occupancy->getName(), "occupancy");
    EXPECT_EQ(normals->getName(), "normal");
    EXPECT_EQ(occupancy->activeVoxelCount(), cells.cells.size());
    EXPECT_EQ(normals->activeVoxelCount(), cells.cells.size());
    // One level halves the cube's side of 8, hence 4.
    EXPECT_DOUBLE_EQ(occupancy->voxelSize()[0], 4.0) << "a voxel is a cell";

    for (const VoxelCell& cell : cells.cells)
    {
        const openvdb::Coord at(static_cast<int>(cell.ix), static_cast<int>(cell.iy),
                                static_cast<int>(cell.iz));
        // Integer index coordinates must map to cell centres, not corners: index (0, 0, 0) has to
        // land on (8, 18, 28). A transform without the half-cell shift would be off by 2 on each
        // axis.
        const openvdb::Vec3d centre = occupancy->indexToWorld(at);
        EXPECT_NEAR(centre.x(), static_cast<double>(cell.center.x), 1e-5);
        EXPECT_NEAR(centre.y(), static_cast<double>(cell.center.y), 1e-5);
        EXPECT_NEAR(centre.z(), static_cast<double>(cell.center.z), 1e-5);
        EXPECT_TRUE(occupancy->tree().isValueOn(at));
        // The reference is the extracted cell's normal rather than 0.6 and 0.8, so what the
        // compressed form loses does not count against the writer.
        const openvdb::Vec3s n = normals->tree().getValue(at);
        EXPECT_FLOAT_EQ(n.y(), cell.normal.y);
        EXPECT_FLOAT_EQ(n.z(), cell.normal.z);
    }
    // Octant 3 is active exactly when its bit is set.
    EXPECT_EQ(occupancy->tree().isValueOn(openvdb::Coord(1, 1, 0)), (GetParam().byte & 0x08) != 0);
}

// --- glTF binary ---

TEST_P(ExchangeExport, GlbHoldsTheExposedFacesInMetresWithYUp)
{
    // The same cells are written under both conventions; the z-up model has to be turned, the y-up
    // one must come through as it is.
    for (const UpAxis up : {UpAxis::kZ, UpAxis::kY})
    {
        SCOPED_TRACE(up == UpAxis::kZ ? "z-up model" : "y-up model");
        std::vector<unsigned char> bytes;
        std::string error;
        ASSERT_TRUE(FormatGlb(cells, InteriorLookup({}), up, bytes, error)) << error;

        Assimp::Importer importer;
        // Memory has no file extension, so the hint picks the reader. Flags of 0 turn off
        // post-processing, which could join vertices and spoil the counts below. The importer owns
        // the scene and has to outlive its use.
        const aiScene* scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "glb");
        ASSERT_NE(scene, nullptr) << importer.GetErrorString();
        ASSERT_EQ(scene->mNumMeshes, 1u);
        const aiMesh& mesh = *scene->mMeshes[0];
        const unsigned int faces = GetParam().exposedFaces;
        EXPECT_EQ(mesh.mNumFaces, 2 * faces) << "two triangles per exposed face";
        // Faces share no vertices, since each corner carries its own face's normal: one cell gives
        // 12 triangles and 24 vertices.
        EXPECT_EQ(mesh.mNumVertices, 4 * faces);
        ASSERT_TRUE(mesh.HasVertexColors(0));
        ASSERT_TRUE(mesh.HasNormals());

        // The cells' box in model millimetres, turned into glTF's frame.
        float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
        for (const VoxelCell& cell : cells.cells)
        {
            const QELMathPointf& m = cell.center;
            // A z-up point (x, y, z) becomes (x, z, -y), a quarter turn about x that keeps the
            // handedness: centre (8, 18, 28) goes to (8, 28, -18). A plain swap of y and z would
            // mirror the model and reverse the winding.
            const float c[3] = {m.x, up == UpAxis::kZ ? m.z : m.y, up == UpAxis::kZ ? -m.y : m.z};
            for (int a = 0; a < 3; ++a)
            {
                // Half a cell, 2 mm, on either side of the centre, then millimetres to metres: a
                // centre at 8 covers 0.006 to 0.010.
                lo[a] = std::min(lo[a], (c[a] - 2.0f) * 0.001f);
                hi[a] = std::max(hi[a], (c[a] + 2.0f) * 0.001f);
            }
        }
        const aiVector3D middle((lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2);
        // The expected green is 0.85 for both up axes, so the colour comes from the normal in the
        // model's frame. Had the turned normal been used, the z-up case would give 0.25 + 0.375 *
        // 1.8 = 0.925.
        for (unsigned int v = 0; v < mesh.mNumVertices; ++v)
        {
            const aiVector3D& p = mesh.mVertices[v];
            for (unsigned int a = 0; a < 3; ++a)
            {
                EXPECT_GE(p[a], lo[a] - 1e-7f) << "vertex " << v;
                EXPECT_LE(p[a], hi[a] + 1e-7f) << "vertex " << v;
            }
            // Colour from the cell's normal (0, 0.6, 0.8): 0.25 + 0.375 (n + 1).
            EXPECT_NEAR(mesh.mColors[0][v].g, 0.25f + 0.375f * 1.6f, 2e-3f);
        }
        for (unsigned int f = 0; f < mesh.mNumFaces; ++f)
        {
            ASSERT_EQ(mesh.mFaces[f].mNumIndices, 3u);
            const unsigned int* i = mesh.mFaces[f].mIndices;
            const aiVector3D a = mesh.mVertices[i[0]], b = mesh.mVertices[i[1]],
                             c = mesh.mVertices[i[2]];
            // For assimp's vectors ^ is the cross product and * between two vectors the dot
            // product. The strict comparison below also rejects a triangle of no area, whose cross
            // product is zero.
            const aiVector3D winding = (b - a) ^ (c - a);
            EXPECT_GT(winding * mesh.mNormals[i[0]], 0.0f)
                << "triangle " << f << " is not counter-clockwise seen from its normal's side";
            // The L and the corner pair are left out because some of their exposed faces lie in a
            // plane through the box's middle, where the product is 0 rather than positive.
            if (GetParam().byte == 0x01 || GetParam().byte == 0x03 || GetParam().byte == 0xFF)
            { // a box: every exposed face looks away from its middle
                EXPECT_GT((a - middle) * mesh.mNormals[i[0]], 0.0f) << "triangle " << f;
            }
        }
    }
}

// --- binvox ---

struct Binvox
{
    // Stays 0 when the reader gives up, which the tests catch by their checks on the size.
    unsigned int dim = 0;
    // Position of the grid's low corner; together with scale, the side of the whole cube, it takes
    // index i to (i + 0.5) / dim * scale + translate.
    double translate[3] = {0, 0, 0};
    double scale = 0;
    // One value of 0 or 1 per voxel, at (x * dim + z) * dim + y.
    std::vector<unsigned char> voxels;
};

// Reads the header and expands the (value, count) runs; empty on any fault.
Binvox ReadBinvox(const std::vector<unsigned char>& bytes)
{
    Binvox b;
    const std::string text(bytes.begin(), bytes.end());
    // The first match ends the text header, so the same bytes turning up later among the runs do
    // no harm. The marker is 6 characters long, hence the offset where the runs start.
    const std::size_t data = text.find("\ndata\n");
    unsigned int d[3];
    if (data == std::string::npos ||
        std::sscanf(text.c_str(), "#binvox 1\ndim %u %u %u\ntranslate %lf %lf %lf\nscale %lf",
                    &d[0], &d[1], &d[2], &b.translate[0], &b.translate[1], &b.translate[2],
                    &b.scale) != 7 ||
        d[0] != d[1] || d[1] != d[2])
    {
        return Binvox();
    }
    b.dim = d[0];
    for (std::size_t i = data + 6; i + 1 < bytes.size(); i += 2)
    {
        // A voxel is 0 or 1, which is what lets the tests count filled voxels by adding them up; a
        // run of zero voxels counts as a fault.
        if (bytes[i] > 1 || bytes[i + 1] == 0)
        {
            return Binvox();
        }
        // This overload takes the count first and the value second, the reverse of their order in
        // the file.
        b.voxels.insert(b.voxels.end(), bytes[i + 1], bytes[i]);
    }
    return b;
}

TEST_P(ExchangeExport, BinvoxGridLandsEachCellOnTheModel)
{
    std::vector<unsigned char> bytes;
    std::string error;
    ASSERT_TRUE(FormatBinvox(cells, tree, {}, bytes, error)) << error;
    const Binvox b = ReadBinvox(bytes);
    ASSERT_EQ(b.dim, 2u);
    ASSERT_EQ(b.voxels.size(), 8u) << "the runs cover the dense grid exactly";
    std::size_t set = 0;
    for (const unsigned char v : b.voxels)
    {
        // The reader lets through nothing but 0 and 1, so the sum is the number of filled voxels.
        set += v;
    }
    EXPECT_EQ(set, cells.cells.size());
    for (const VoxelCell& cell : cells.cells)
    {
        // y runs fastest, then z, then x.
        EXPECT_EQ(b.voxels[(cell.ix * 2 + cell.iz) * 2 + cell.iy], 1);
        const std::uint64_t at[3] = {cell.ix, cell.iy, cell.iz};
        for (int a = 0; a < 3; ++a)
        {
            // In x the model's cube starts at 6 and is 8 wide, so cell 0 lands on 0.5 / 2 * 8 + 6
            // = 8 and cell 1 on 12.
            EXPECT_DOUBLE_EQ((static_cast<double>(at[a]) + 0.5) / b.dim * b.scale + b.translate[a],
                             static_cast<double>(cell.center[a]));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cells, ExchangeExport, ::testing::ValuesIn(kCellCases),
                         [](const ::testing::TestParamInfo<CellCase>& param)
                         { return std::string(param.param.name); });

// Runs longer than one count byte, and the size limit.
TEST(BinvoxExport, SplitsLongRunsAndRefusesGridsWiderThan1024)
{
    // The tree keeps its single level of data though it claims five; the grid's content comes from
    // the cell set built by hand below.
    TreeSection tree = OneLevelTree(0x80);
    tree.nbLevels = 5; // 32^3 grid, one cell at its far corner
    CellSet cells;
    cells.nbLevels = 5;
    // The root's half size of 4 divided by 32 cells a side.
    cells.halfSize = 0.125f;
    VoxelCell last;
    last.ix = last.iy = last.iz = 31;
    // The cell is the last voxel in file order, index 32767, so 32767 empty voxels precede it.
    // With at most 255 to a run they need 129 runs: 128 full ones and one of 127.
    cells.cells.push_back(last);
    std::vector<unsigned char> bytes;
    std::string error;
    ASSERT_TRUE(FormatBinvox(cells, tree, {}, bytes, error)) << error;
    const Binvox b = ReadBinvox(bytes);
    ASSERT_EQ(b.voxels.size(), 32u * 32u * 32u);
    EXPECT_EQ(b.voxels.back(), 1);
    EXPECT_EQ(std::count(b.voxels.begin(), b.voxels.end(), 1), 1);

    // A filled run's interior cubes are set too, each column of a cube one run along y,
    // the one beside the cell joining its run.
    const std::vector<InteriorCube> interior = {{4, 8, 12, 4}, {31, 30, 31, 1}};
    ASSERT_TRUE(FormatBinvox(cells, tree, interior, bytes, error)) << error;
    const Binvox solid = ReadBinvox(bytes);
    ASSERT_EQ(solid.voxels.size(), 32u * 32u * 32u);
    // The surface cell, the 4 x 4 x 4 cube, and the one-cell cube next to the surface cell.
    EXPECT_EQ(std::count(solid.voxels.begin(), solid.voxels.end(), 1), 1 + 64 + 1);
    for (std::uint64_t x = 0; x < 32; ++x)
    {
        for (std::uint64_t z = 0; z < 32; ++z)
        {
            for (std::uint64_t y = 0; y < 32; ++y)
            {
                const bool inCube = x >= 4 && x < 8 && y >= 8 && y < 12 && z >= 12 && z < 16;
                // The one-cell cube at y = 30 and the surface cell at y = 31 make one stretch
                // along y that reaches the end of the grid.
                const bool single = x == 31 && z == 31 && y >= 30;
                ASSERT_EQ(solid.voxels[(x * 32 + z) * 32 + y], inCube || single ? 1 : 0)
                    << x << ", " << y << ", " << z;
            }
        }
    }

    // No cells are needed: the refusal depends on the level count of the cell set, not on the
    // tree, which still claims five. One level past the limit is 2^11 = 2048 cells a side.
    CellSet tooFine;
    tooFine.nbLevels = kMaxBinvoxLevels + 1;
    EXPECT_FALSE(FormatBinvox(tooFine, tree, {}, bytes, error));
    EXPECT_NE(error.find("2048 cells a side, more than the 1024"), std::string::npos) << error;
}

// OpenVDB stamps every file with a fresh random identifier, so its grids are
// compared, not its bytes.
TEST(ExchangeExportTool, RunAndInfoWriteTheSameExports)
{
    tooltest::ScratchDir dir;
    // No model is named, so the tool voxelizes its built-in sample. The container written here is
    // the input of the info run below, so the order of the two matters.
    const tooltest::ToolRun run =
        tooltest::RunVoxelize({"-q", "--size", "2.5", "-o", "s.hxb", "--vdb", "a.vdb", "--glb",
                               "a.glb", "--binvox", "a.binvox"},
                              dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    const tooltest::ToolRun info = tooltest::RunVoxelize(
        {"info", "s.hxb", "-q", "--vdb", "b.vdb", "--glb", "b.glb", "--binvox", "b.binvox"},
        dir.Path());
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(tooltest::ReadBytes(dir / "a.glb"), tooltest::ReadBytes(dir / "b.glb"));
    EXPECT_EQ(tooltest::ReadBytes(dir / "a.binvox"), tooltest::ReadBytes(dir / "b.binvox"));
    // OpenVDB has to know the grid types before it can read them from a stream; calling this more
    // than once is harmless.
    openvdb::initialize();
    openvdb::Index64 active[2] = {0, 0};
    for (int i = 0; i < 2; ++i)
    {
        std::ifstream in(dir / (i == 0 ? "a.vdb" : "b.vdb"), std::ios::binary);
        const openvdb::GridPtrVecPtr grids = openvdb::io::Stream(in).getGrids();
        ASSERT_EQ(grids->size(), 2u);
        active[i] = (*grids)[0]->activeVoxelCount();
    }
    EXPECT_EQ(active[0], active[1]);
    // Two empty grids would also be equal, so the count must be positive too.
    EXPECT_GT(active[0], 0u);

    const tooltest::ToolRun tooFine =
        tooltest::RunVoxelize({"info", "s.hxb", "-q", "--binvox", "c.binvox"}, dir.Path());
    EXPECT_EQ(tooFine.status, 0) << "the sample's 64 cells a side are well inside the limit";
    // 11 levels make 2048 cells a side, over the limit of 1024. The refusal has to come before the
    // container is written, as the missing f.hxb shows.
    const tooltest::ToolRun refused = tooltest::RunVoxelize(
        {"-q", "--levels", "11", "-o", "f.hxb", "--binvox", "f.binvox"}, dir.Path());
    EXPECT_EQ(refused.status, 1);
    // One newline means the error is a single line.
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_FALSE(tooltest::Exists(dir / "f.binvox"));
    EXPECT_FALSE(tooltest::Exists(dir / "f.hxb")) << "a refused export writes nothing";
}

} // namespace
