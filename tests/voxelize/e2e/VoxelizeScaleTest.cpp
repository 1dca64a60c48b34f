// The parallel and distributed paths of voxelize against the single run: --jobs
// gives the component's bytes, --partition parts merged in any grouping give the
// whole run's bytes, separate files on a shared --root merge like one scene that
// holds them in order, and bad merges are refused without writing anything.
#include "QELHXBContainer.h"
#include "ScaleTestModels.h"
#include "result/RunRecord.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <random>

using namespace tooltest;
using scaletest::NamedModel;

namespace
{

// What one run produced, held in memory so that it outlives the files, which the next run
// overwrites. The summary is the run's standard output.
struct Outputs
{
    std::vector<unsigned char> container;
    std::string dump;
    std::string ply;
    std::string summary;
};

// Runs one model with all the outputs that are compared and reads them back at once, because each
// call writes to the same out.* names. The options in extra come after the fixed ones.
Outputs Voxelise(const ScratchDir& dir, const std::string& model, std::vector<std::string> extra)
{
    std::vector<std::string> args = {model,     "-o",    "out.hxb", "--dump",
                                     "out.txt", "--ply", "out.ply"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolRun run = RunVoxelize(args, dir.Path());
    EXPECT_EQ(run.status, 0) << run.err;
    return Outputs{ReadBytes(dir / "out.hxb"), ReadText(dir / "out.txt"), ReadText(dir / "out.ply"),
                   run.out};
}

// For steps that have to succeed on the way to the real check. The ASSERT returns from this helper
// only, so after a failure the calling test carries on with the failure recorded.
void RunOk(const ScratchDir& dir, const std::vector<std::string>& args)
{
    const ToolRun run = RunVoxelize(args, dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
}

// The depth is part of the name, so partitions of depth 1 and 2 can lie side by side in one
// directory: depth 1, partition 3 gives part-1-3.hxb.
std::string PartName(unsigned int depth, unsigned int p)
{
    return "part-" + std::to_string(depth) + "-" + std::to_string(p) + ".hxb";
}

// Every partition of `depth` as its own run, with `extra` options.
std::vector<std::string> RunPartitions(const ScratchDir& dir, const std::string& model,
                                       unsigned int depth, const std::vector<std::string>& extra)
{
    std::vector<std::string> names;
    // Each depth splits the cube in two along three axes, so there are 8^depth partitions: 1 << 3
    // = 8 at depth 1 and 1 << 6 = 64 at depth 2. The names are returned in partition order, and a
    // later call with the same depth overwrites the files.
    for (unsigned int p = 0; p < (1u << (3 * depth)); ++p)
    {
        names.push_back(PartName(depth, p));
        std::vector<std::string> args = {
            model,        "-q",          "-o",
            names.back(), "--partition", std::to_string(depth) + "/" + std::to_string(p)};
        args.insert(args.end(), extra.begin(), extra.end());
        RunOk(dir, args);
    }
    return names;
}

// Merges `parts` in random groups, then the groups, into `output`.
void MergeInGroups(const ScratchDir& dir, std::vector<std::string> parts, unsigned int seed,
                   const std::string& output)
{
    // The order of the parts and the sizes of the groups both come from this seed, so a seed
    // stands for one particular grouping.
    std::mt19937 random(seed);
    std::shuffle(parts.begin(), parts.end(), random);
    std::vector<std::string> groups;
    for (std::size_t i = 0; i < parts.size();)
    {
        // Takes 1 to 9 parts, so a group may hold a single one. The inner loop stops at the end of
        // the list: with 8 parts and draws of 5 and 6, the groups get 5 and 3, and i ends at 11,
        // which finishes the outer loop.
        const std::size_t take = 1 + random() % 9;
        std::vector<std::string> args = {"merge", "-q"};
        for (std::size_t j = i; j < std::min(parts.size(), i + take); ++j)
        {
            args.push_back(parts[j]);
        }
        // The seed and the running number keep the intermediate files of different groupings
        // apart.
        groups.push_back("group-" + std::to_string(seed) + "-" + std::to_string(groups.size()) +
                         ".hxb");
        args.insert(args.end(), {"-o", groups.back()});
        RunOk(dir, args);
        i += take;
    }
    std::vector<std::string> args = {"merge", "-q"};
    // The groups are themselves outputs of merge, so this step checks that a merged file can be
    // merged again. They are passed last to first, a further change of order that must not show in
    // the result.
    args.insert(args.end(), groups.rbegin(), groups.rend());
    args.insert(args.end(), {"-o", output});
    RunOk(dir, args);
}

TEST(VoxelizeJobs, EveryWorkerCountGivesTheComponentsBytes)
{
    ScratchDir dir;
    for (const NamedModel& model : scaletest::ScaleModels())
    {
        WriteText(dir / (model.name + ".stl"), AsciiStl(model.triangles));
        for (const char* levels : {"4", "7"})
        {
            SCOPED_TRACE(model.name + " at " + levels + " levels");
            const Outputs single =
                Voxelise(dir, model.name + ".stl", {"--levels", levels, "--jobs", "1"});
            // Confirms that the reference really came from the component. If one job also took the
            // partitioned path, the comparisons below would set that path against itself.
            EXPECT_NE(single.summary.find("voxel pass        component"), std::string::npos);
            for (const char* jobs : {"2", "7", "16"})
            {
                SCOPED_TRACE(std::string("--jobs ") + jobs);
                const Outputs split =
                    Voxelise(dir, model.name + ".stl", {"--levels", levels, "--jobs", jobs});
                // The summary has to name the partitioned pass and the requested thread count,
                // otherwise equal bytes would say nothing about the parallel path.
                EXPECT_NE(split.summary.find("voxel pass        partitioned, " + std::string(jobs) +
                                             " threads"),
                          std::string::npos)
                    << split.summary;
                // Whole containers are compared as one true or false value, so a mismatch does not
                // print lists of bytes.
                EXPECT_TRUE(split.container == single.container);
                EXPECT_EQ(split.dump, single.dump);
                EXPECT_EQ(split.ply, single.ply);
            }
        }
    }
}

TEST(VoxelizePartition, PartsMergedInAnyGroupingGiveTheWholeRun)
{
    ScratchDir dir;
    const std::vector<NamedModel> models = scaletest::ScaleModels();
    for (const NamedModel& model : {models[0], models[2]})
    {
        WriteText(dir / "model.stl", AsciiStl(model.triangles));
        // The empty list leaves the root cube to be derived from the model, the other one fixes it
        // on the command line. Merging has to work in both cases.
        for (const std::vector<std::string>& root :
             {std::vector<std::string>{}, std::vector<std::string>{"--root", "-30,-40,-30,100"}})
        {
            SCOPED_TRACE(model.name + (root.empty() ? "" : " on a fixed root"));
            std::vector<std::string> extra = {"--levels", "6"};
            extra.insert(extra.end(), root.begin(), root.end());
            // Depth 0 has 8^0 = 1 partition, so 0/0 covers the whole cube while still writing a
            // part that can be merged. That makes its bytes the right reference for a merged file,
            // which a plain run's are not, as the check further down shows.
            std::vector<std::string> whole = {"model.stl", "-q",          "-o",
                                              "whole.hxb", "--partition", "0/0"};
            whole.insert(whole.end(), extra.begin(), extra.end());
            RunOk(dir, whole);
            const std::vector<unsigned char> expected = ReadBytes(dir / "whole.hxb");
            for (unsigned int depth : {1u, 2u})
            {
                SCOPED_TRACE("depth " + std::to_string(depth));
                const std::vector<std::string> parts =
                    RunPartitions(dir, "model.stl", depth, extra);
                for (unsigned int seed : {1u, 2u})
                {
                    // merged.hxb is overwritten by each grouping. The dump comparison after these
                    // loops reads the last one, from depth 2 and seed 2.
                    MergeInGroups(dir, parts, seed, "merged.hxb");
                    EXPECT_TRUE(ReadBytes(dir / "merged.hxb") == expected);
                }
            }
            // The plain run is made without --root, so it is compared only where the parts had
            // none either.
            if (root.empty())
            {
                // The merged container reads back to the plain run's dump.
                std::vector<std::string> plain = {"model.stl", "-q",     "-o",
                                                  "plain.hxb", "--dump", "plain.txt"};
                plain.insert(plain.end(), extra.begin(), extra.end());
                RunOk(dir, plain);
                RunOk(dir, {"info", "merged.hxb", "-q", "--dump", "merged.txt"});
                EXPECT_EQ(ReadText(dir / "merged.txt"), ReadText(dir / "plain.txt"));
                // but not to its bytes: the weights stay for further merges.
                EXPECT_FALSE(ReadBytes(dir / "merged.hxb") == ReadBytes(dir / "plain.hxb"));
            }
        }
    }
}

TEST(VoxelizePartition, APartitionTheModelMissesIsAnEmptyPart)
{
    ScratchDir dir;
    WriteText(dir / "cube.stl", AsciiStl(scaletest::TiledCube(4)));
    // Partition 7 of depth 2 is the cell [8, 16]^3, inside the hollow cube.
    const ToolRun run = RunVoxelize(
        {"cube.stl", "--levels", "5", "--partition", "2/7", "-o", "p7.hxb"}, dir.Path());
    // A partition without any geometry is a valid result and not an error: the run ends with
    // status 0 and reports a zero for each of the five levels.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("partition 7 of depth 2 (empty)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("cells per level   0 0 0 0 0"), std::string::npos) << run.out;
}

TEST(VoxelizeMerge, SeparateFilesOnASharedRootMergeLikeOneScene)
{
    const std::vector<NamedModel> models = scaletest::ScaleModels();
    std::vector<scaletest::WorldTriangle> shifted = scaletest::TiledCube(6);
    for (scaletest::WorldTriangle& t : shifted)
    {
        // v holds three vertices of x, y and z in a row. The loop moves indices 0 and 1, 3 and 4,
        // 6 and 7 by 16 and leaves z at 2, 5 and 8 alone.
        for (int i = 0; i < 3; ++i)
        {
            t.v[3 * i] += 16.0f;
            t.v[3 * i + 1] += 16.0f;
        }
    }
    const std::vector<
        std::pair<std::vector<scaletest::WorldTriangle>, std::vector<scaletest::WorldTriangle>>>
        pairs = {{models[0].triangles, models[2].triangles}, {models[1].triangles, shifted}};
    for (std::size_t c = 0; c < pairs.size(); ++c)
    {
        SCOPED_TRACE("pair " + std::to_string(c));
        ScratchDir dir;
        // The scene lists the first model's triangles before the second's, the same order in which
        // a.hxb and b.hxb are given to merge.
        std::vector<scaletest::WorldTriangle> scene = pairs[c].first;
        scene.insert(scene.end(), pairs[c].second.begin(), pairs[c].second.end());
        WriteText(dir / "a.stl", AsciiStl(pairs[c].first));
        WriteText(dir / "b.stl", AsciiStl(pairs[c].second));
        WriteText(dir / "scene.stl", AsciiStl(scene));
        // All runs need the same cube and level count, since merge refuses parts that differ in
        // either. The fixed root also makes a run without --partition usable as a part; a plain
        // run without --root is refused, as the PlainRun case below shows.
        const std::vector<std::string> root = {"--root", "-40,-40,-40,128", "--levels", "7"};
        for (const char* name : {"a", "b", "scene"})
        {
            std::vector<std::string> args = {
                std::string(name) + ".stl", "-q",     "-o",
                std::string(name) + ".hxb", "--dump", std::string(name) + ".txt"};
            args.insert(args.end(), root.begin(), root.end());
            RunOk(dir, args);
        }
        RunOk(dir, {"merge", "-q", "a.hxb", "b.hxb", "-o", "ab.hxb"});
        RunOk(dir, {"info", "ab.hxb", "-q", "--dump", "ab.txt"});
        // The inputs and their names differ between the two sides, so only the bodies of the dumps
        // are compared.
        EXPECT_EQ(DumpBody(ReadText(dir / "ab.txt")), DumpBody(ReadText(dir / "scene.txt")));
        // One part's partitions merge with the other model too.
        const std::vector<std::string> parts = RunPartitions(dir, "b.stl", 1, root);
        std::vector<std::string> args = {"merge", "-q"};
        args.insert(args.end(), parts.begin(), parts.end());
        args.insert(args.end(), {"-o", "b-merged.hxb"});
        RunOk(dir, args);
        // The eight partitions of b, once merged, have to stand in for b.hxb exactly: merging
        // either with a.hxb gives the same bytes.
        RunOk(dir, {"merge", "-q", "a.hxb", "b-merged.hxb", "-o", "ab2.hxb"});
        EXPECT_TRUE(ReadBytes(dir / "ab2.hxb") == ReadBytes(dir / "ab.hxb"));
    }
}

// One refused merge, carried out in the order of the fields: the runs create the parts, damage
// spoils them on disk, and merge lists the arguments that follow the merge command. The message is
// a piece of text that the error line has to contain.
struct BadMerge
{
    const char* name;
    std::vector<std::vector<std::string>> runs; // voxelize runs that make the parts
    std::function<void(const ScratchDir&)> damage;
    std::vector<std::string> merge;
    const char* message;
};

// Fills the damage field where the parts stay as they were written. The test calls that field
// without a check, and calling an empty std::function throws.
void NoDamage(const ScratchDir&) {}

// Rewrites the run record of a saved container, the representation untouched.
void RewriteRecord(const std::string& path, const std::function<void(RunRecord&)>& change)
{
    std::string error;
    std::unique_ptr<QELHXBContainer> saved(QELHXBContainer::LoadFromFile(path.c_str(), &error));
    ASSERT_NE(saved, nullptr) << error;
    // Points into saved, which therefore has to stay alive until the record is parsed.
    const QELStreamer* run = saved->FindChild(kRunContainerName)->GetStreamer();
    RunRecord record;
    ASSERT_TRUE(ParseRunRecord(run->GetBuffer(), run->GetLength(), record, error)) << error;
    change(record);
    // The file is rebuilt from the representation and the changed record; other child containers
    // are not carried over. For partitions nothing is lost, since --partition does not go together
    // with --octree box. Serializing afresh yields a well-formed file, so the refusal has to come
    // from the record's content.
    QELHXBContainer root("QELVizVoxels");
    root.GetStreamer()->WriteBytes(saved->GetStreamer()->GetBuffer(),
                                   saved->GetStreamer()->GetLength());
    StreamRunRecord(record, *root.CreateChildContainer(kRunContainerName)->GetStreamer());
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(root.Serialize(bytes, &error)) << error;
    WriteText(path, std::string(bytes.begin(), bytes.end()));
}

// Each case runs in its own directory, so the short names can repeat. Parts that do not cover the
// whole cube are no mistake by themselves, as MergeInGroups merges such sets all the time; only
// --complete demands full cover. With partitions 0, 1 and 3 of depth 1 present, 3 of 8 are covered
// and 2 is the first one missing.
const BadMerge kBadMerges[] = {
    {"DifferentRoots",
     {{"cube.stl", "-q", "-o", "a.hxb", "--root", "0,0,0,64", "--levels", "4"},
      {"cube.stl", "-q", "-o", "b.hxb", "--root", "0,0,1,64", "--levels", "4"}},
     NoDamage,
     {"a.hxb", "b.hxb"},
     "b.hxb: its root cube"},
    {"DifferentLevels",
     {{"cube.stl", "-q", "-o", "a.hxb", "--root", "0,0,0,64", "--levels", "4"},
      {"cube.stl", "-q", "-o", "b.hxb", "--root", "0,0,0,64", "--levels", "5"}},
     NoDamage,
     {"a.hxb", "b.hxb"},
     "b.hxb: its level count (5) differs"},
    {"DifferentSizes",
     {{"cube.stl", "-q", "-o", "a.hxb", "--root", "0,0,0,64", "--size", "5"},
      {"cube.stl", "-q", "-o", "b.hxb", "--root", "0,0,0,64", "--size", "4.5"}},
     NoDamage,
     {"a.hxb", "b.hxb"},
     "b.hxb: its cell size differs"},
    {"DamagedPart",
     {{"cube.stl", "-q", "-o", "a.hxb", "--partition", "1/0", "--levels", "4"},
      {"cube.stl", "-q", "-o", "b.hxb", "--partition", "1/1", "--levels", "4"}},
     [](const ScratchDir& d)
     {
         // The string serves as a byte buffer here. Cutting it in half spoils the file itself,
         // unlike the cases below, which leave a readable file with a wrong record.
         std::string bytes = ReadText(d / "b.hxb");
         bytes.resize(bytes.size() / 2);
         WriteText(d / "b.hxb", bytes);
     },
     {"a.hxb", "b.hxb"},
     "b.hxb"},
    {"DamagedWeights",
     {{"cube.stl", "-q", "-o", "a.hxb", "--partition", "1/0", "--levels", "4"}},
     [](const ScratchDir& d)
     {
         // A node's winner names a model the record does not list.
         RewriteRecord(d / "a.hxb", [](RunRecord& r) { r.nodes.back().models.back() = 7; });
     },
     {"a.hxb"},
     "a.hxb: its run record's node weights do not match"},
    {"WeightsOfTooFewNodes",
     {{"cube.stl", "-q", "-o", "a.hxb", "--partition", "1/0", "--levels", "4"}},
     [](const ScratchDir& d)
     {
         RewriteRecord(d / "a.hxb",
                       [](RunRecord& r)
                       {
                           // The three lists run in parallel, one entry per node. One entry is
                           // taken from each, so they still agree with one another and the level
                           // is merely one node short of the representation.
                           PartLevel& last = r.nodes.back();
                           last.weights.pop_back();
                           last.models.pop_back();
                           last.triangles.pop_back();
                       });
     },
     {"a.hxb"},
     "a.hxb: its run record's node weights do not match"},
    {"MissingPart",
     {{"cube.stl", "-q", "-o", "a.hxb", "--partition", "1/0", "--levels", "4"}},
     NoDamage,
     {"a.hxb", "gone.hxb"},
     "gone.hxb"},
    {"PartMissingFromACompleteMerge",
     {{"cube.stl", "-q", "-o", "a.hxb", "--partition", "1/0", "--levels", "4"},
      {"cube.stl", "-q", "-o", "b.hxb", "--partition", "1/1", "--levels", "4"},
      {"cube.stl", "-q", "-o", "c.hxb", "--partition", "1/3", "--levels", "4"}},
     NoDamage,
     {"--complete", "a.hxb", "b.hxb", "c.hxb"},
     "the parts cover 3 of the 8 partitions of depth 1: partition 2 is missing"},
    {"PlainRun",
     {{"cube.stl", "-q", "-o", "a.hxb", "--levels", "4"}},
     NoDamage,
     {"a.hxb"},
     "a.hxb: not a part of a merge"},
    {"SamePartitionTwice",
     {{"cube.stl", "-q", "-o", "a.hxb", "--partition", "1/3", "--levels", "4"},
      {"cube.stl", "-q", "-o", "b.hxb", "--partition", "1/3", "--levels", "4"}},
     NoDamage,
     {"a.hxb", "b.hxb"},
     "partition 3 is already in a.hxb"},
    {"PartitionsOfTwoDepths",
     {{"cube.stl", "-q", "-o", "a.hxb", "--partition", "1/3", "--levels", "4"},
      {"cube.stl", "-q", "-o", "b.hxb", "--partition", "2/3", "--levels", "4"}},
     NoDamage,
     {"a.hxb", "b.hxb"},
     "b.hxb: a partition of depth 2"},
    {"PartOfAnotherModel",
     {{"cube.stl", "-q", "-o", "a.hxb", "--root", "0,0,0,64", "--levels", "4"},
      {"other.stl", "-q", "-o", "b.hxb", "--root", "0,0,0,64", "--levels", "4", "--partition",
       "1/0"}},
     NoDamage,
     {"a.hxb", "b.hxb"},
     "b.hxb: one partition of a model cannot be merged"},
};

TEST(VoxelizeMerge, BadMergesAreRefusedWithOneLineAndNoOutput)
{
    for (const BadMerge& c : kBadMerges)
    {
        SCOPED_TRACE(c.name);
        // A new directory for each case means that no part and no all.hxb from an earlier case can
        // be mistaken for this one's.
        ScratchDir dir;
        WriteText(dir / "cube.stl", AsciiStl(scaletest::TiledCube(2)));
        WriteText(dir / "other.stl", AsciiStl(scaletest::CadPart()));
        for (const std::vector<std::string>& run : c.runs)
        {
            RunOk(dir, run);
        }
        // Has to come after the runs, which create the files, and before the merge that reads
        // them.
        c.damage(dir);
        std::vector<std::string> args = {"merge"};
        args.insert(args.end(), c.merge.begin(), c.merge.end());
        args.insert(args.end(), {"-o", "all.hxb"});
        const ToolRun run = RunVoxelize(args, dir.Path());
        // Status 1 stands for input that was refused; mistakes on the command line give 2, as the
        // next two tests expect.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.rfind("voxelize: error: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(Exists(dir / "all.hxb"));
    }
}

// The output named as a part, by its own name or another path to the same file, is a
// mistake on the command line: exit status 2, one line, the part left as it was.
TEST(VoxelizeMerge, AnOutputThatIsAPartIsAUsageError)
{
    ScratchDir dir;
    WriteText(dir / "cube.stl", AsciiStl(scaletest::TiledCube(2)));
    RunOk(dir, {"cube.stl", "-q", "-o", "a.hxb", "--partition", "1/0", "--levels", "4"});
    RunOk(dir, {"cube.stl", "-q", "-o", "b.hxb", "--partition", "1/1", "--levels", "4"});
    // Kept from before the merge, to show afterwards that the refused command did not touch the
    // part.
    const std::vector<unsigned char> part = ReadBytes(dir / "b.hxb");
    // The second spelling differs as text but names the same file, so comparing the arguments
    // letter by letter would not be enough to notice it.
    for (const char* output : {"b.hxb", "./b.hxb"})
    {
        SCOPED_TRACE(output);
        const ToolRun run = RunVoxelize({"merge", "a.hxb", "b.hxb", "-o", output}, dir.Path());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // The whole error text is compared, which also proves that it is a single line and that it
        // repeats the output as the user typed it.
        EXPECT_EQ(run.err, std::string("voxelize: error: merge: the output ") + output +
                               " would overwrite an input\n");
        EXPECT_TRUE(ReadBytes(dir / "b.hxb") == part);
    }
}

TEST(VoxelizePartition, BadValuesAreRefused)
{
    // Each row pairs the arguments with the text the error has to contain. Depth 1 has the
    // partitions 0 to 7, so 1/8 is the first number past the end; a lone 2 lacks the partition,
    // and --root takes exactly four numbers.
    const std::vector<std::pair<std::vector<std::string>, const char*>> cases = {
        {{"--partition", "1/8"}, "--partition must be K/P"},
        {{"--partition", "11/0"}, "--partition must be K/P"},
        {{"--partition", "1/-1"}, "--partition must be K/P"},
        {{"--partition", "2"}, "--partition must be K/P"},
        {{"--root", "0,0,0"}, "--root must be X,Y,Z,SIDE"},
        {{"--root", "0,0,0,0"}, "--root needs a positive SIDE"},
        {{"--root", "0,0,0,1,2"}, "--root must be X,Y,Z,SIDE"},
        {{"--jobs", "0"}, "--jobs must be a whole number"},
        {{"--partition", "1/0", "--octree", "box"}, "drop --octree box"},
        {{"merge", "a.hxb"}, "merge needs the parts and -o"},
    };
    ScratchDir dir;
    for (const auto& c : cases)
    {
        // Uses the first two arguments as the label, so each row needs at least two.
        SCOPED_TRACE(c.first[0] + " " + c.first[1]);
        // The directory is empty and a.hxb does not exist, yet the expected messages are about the
        // arguments, so these have to be checked before any input is opened.
        const ToolRun run = RunVoxelize(c.first, dir.Path());
        EXPECT_EQ(run.status, 2); // a usage error
        EXPECT_NE(run.err.find(c.second), std::string::npos) << run.err;
    }
}

} // namespace
