// Builders and runners for the voxelize tests: a scratch folder per test, the
// tool run as a child process with its output captured, small model files
// written by hand (STL, OBJ, COLLADA, glTF), and the reference result of the
// same world-space triangles put straight into a QELVizVoxelTree (and box).
//
// Model coordinates and transforms are small integers and powers of two, so
// the world-space vertices computed here equal the library's bit for bit.
#pragma once

#include "QELHXBContainer.h"
#include "QELStreamer.h"
#include "QELVizVoxelBox.h"
#include "QELVizVoxelRep.h"
#include "QELVizVoxelTree.h"
#include "export/DumpWriter.h"
#include "result/VoxelResult.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tooltest
{

struct ToolRun
{
    int status = -1; // exit status, or -1 when the child did not exit normally
    std::string out;
    std::string err;
};

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// RFC 4648 base64, as the viewer page carries its data.
inline std::vector<unsigned char> FromBase64(const std::string& text)
{
    static const std::string kDigits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> out;
    unsigned int word = 0;
    int bits = 0;
    for (const char c : text)
    {
        const std::size_t digit = kDigits.find(c);
        if (digit == std::string::npos)
        {
            break;
        }
        word = (word << 6) | static_cast<unsigned int>(digit);
        bits += 6;
        if (bits >= 8)
        {
            bits -= 8;
            out.push_back(static_cast<unsigned char>((word >> bits) & 0xFFu));
        }
    }
    return out;
}

inline std::vector<unsigned char> ReadBytes(const std::string& path)
{
    const std::string text = ReadText(path);
    return std::vector<unsigned char>(text.begin(), text.end());
}

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline bool Exists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchDir
{
public:
    ScratchDir()
    {
        char pattern[] = "/tmp/voxelize-test-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        _path = made != nullptr ? made : "";
    }
    ~ScratchDir()
    {
        if (!_path.empty())
        {
            static_cast<void>(std::system(("rm -rf '" + _path + "'").c_str()));
        }
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string operator/(const std::string& name) const { return _path + "/" + name; }
    const std::string& Path() const { return _path; }

    // Names of the entries in the folder, for "nothing else was left" checks.
    std::vector<std::string> List() const
    {
        std::vector<std::string> names;
        std::FILE* pipe = ::popen(("ls -A '" + _path + "'").c_str(), "r");
        if (pipe == nullptr)
        {
            return names;
        }
        char line[512];
        while (std::fgets(line, sizeof line, pipe) != nullptr)
        {
            std::string name = line;
            if (!name.empty() && name.back() == '\n')
            {
                name.pop_back();
            }
            names.push_back(name);
        }
        ::pclose(pipe);
        return names;
    }

private:
    std::string _path;
};

// Runs the tool (or another copy of it, `program`) in `workDir` with standard output and
// error captured to files (so neither is a terminal) and standard input closed.
inline ToolRun RunVoxelize(const std::vector<std::string>& args, const std::string& workDir,
                           const char* program = VOXELIZE_PATH)
{
    const std::string outPath = workDir + "/.stdout";
    const std::string errPath = workDir + "/.stderr";
    const pid_t child = ::fork();
    if (child == 0)
    {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int none = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || none < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
            ::dup2(none, 0) < 0 || ::chdir(workDir.c_str()) != 0)
        {
            ::_exit(127);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program));
        for (const std::string& arg : args)
        {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(program, argv.data());
        ::_exit(127);
    }
    ToolRun run;
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
    {
        run.status = WEXITSTATUS(status);
    }
    run.out = ReadText(outPath);
    run.err = ReadText(errPath);
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    return run;
}

// Runs the tool with standard error on a pseudo-terminal (standard output to
// /dev/null) and returns everything the terminal received.
inline ToolRun RunVoxelizeOnTerminal(const std::vector<std::string>& args,
                                     const std::string& workDir)
{
    ToolRun run;
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
    {
        return run;
    }
    const pid_t child = ::fork();
    if (child == 0)
    {
        const int none = ::open("/dev/null", O_RDWR);
        if (none < 0 || ::dup2(none, 0) < 0 || ::dup2(none, 1) < 0 || ::dup2(slave, 2) < 0 ||
            ::chdir(workDir.c_str()) != 0)
        {
            ::_exit(127);
        }
        ::close(master);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(VOXELIZE_PATH));
        for (const std::string& arg : args)
        {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(VOXELIZE_PATH, argv.data());
        ::_exit(127);
    }
    ::close(slave);
    char buffer[4096];
    for (;;)
    {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0)
        { // EIO once the child has closed the terminal
            break;
        }
        run.err.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(master);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
    {
        run.status = WEXITSTATUS(status);
    }
    return run;
}

struct WorldTriangle
{
    float v[9];
    float n[3];
};

inline WorldTriangle Tri(const float a[3], const float b[3], const float c[3], const float n[3])
{
    return WorldTriangle{{a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]},
                         {n[0], n[1], n[2]}};
}

// The twelve triangles of the cube [lo, lo + side]^3, outward normals.
inline std::vector<WorldTriangle> CubeTriangles(const float lo[3], float side)
{
    std::vector<WorldTriangle> out;
    for (int axis = 0; axis < 3; ++axis)
    {
        for (int high = 0; high < 2; ++high)
        {
            const int u = (axis + 1) % 3, w = (axis + 2) % 3;
            float corner[4][3];
            for (int k = 0; k < 4; ++k)
            {
                corner[k][axis] = lo[axis] + (high ? side : 0.0f);
                corner[k][u] = lo[u] + ((k == 1 || k == 2) ? side : 0.0f);
                corner[k][w] = lo[w] + (k >= 2 ? side : 0.0f);
            }
            float n[3] = {0.0f, 0.0f, 0.0f};
            n[axis] = high ? 1.0f : -1.0f;
            out.push_back(Tri(corner[0], corner[1], corner[2], n));
            out.push_back(Tri(corner[0], corner[2], corner[3], n));
        }
    }
    return out;
}

inline std::string AsciiStl(const std::vector<WorldTriangle>& triangles)
{
    std::ostringstream s;
    s.precision(9);
    s << "solid test\n";
    for (const WorldTriangle& t : triangles)
    {
        s << "facet normal " << t.n[0] << " " << t.n[1] << " " << t.n[2] << "\nouter loop\n";
        for (std::size_t i = 0; i < 3; ++i)
        {
            s << "vertex " << t.v[3 * i] << " " << t.v[3 * i + 1] << " " << t.v[3 * i + 2] << "\n";
        }
        s << "endloop\nendfacet\n";
    }
    s << "endsolid test\n";
    return s.str();
}

inline float LeafHalfSize(float halfSize, unsigned int levels)
{
    return std::ldexp(halfSize, -static_cast<int>(levels));
}

// The result the tool must produce for these world-space triangles: a tree
// built on their bounding box with `sizeInMM`, and with `withBox` a box on its
// root cube down to its leaf half size, fed the tree's clamped triangles, each weighted by
// its clamped area.
inline VoxelResult ReferenceResult(const std::vector<WorldTriangle>& triangles, float sizeInMM,
                                   bool withBox)
{
    QELMathPointf lo(triangles[0].v[0], triangles[0].v[1], triangles[0].v[2]);
    QELMathPointf hi = lo;
    for (const WorldTriangle& t : triangles)
    {
        for (int i = 0; i < 3; ++i)
        {
            for (int a = 0; a < 3; ++a)
            {
                lo[a] = std::fmin(lo[a], t.v[3 * i + a]);
                hi[a] = std::fmax(hi[a], t.v[3 * i + a]);
            }
        }
    }
    const float previous = QELVizVoxelTree::GetSizeInMM();
    QELVizVoxelTree::SetSizeInMM(sizeInMM);
    QELVizVoxelTree tree(lo, hi, 1);
    QELVizVoxelTree::SetSizeInMM(previous);
    for (const WorldTriangle& t : triangles)
    {
        tree.AddTriangle(t.v[0], t.v[1], t.v[2], t.v[3], t.v[4], t.v[5], t.v[6], t.v[7], t.v[8],
                         t.n[0], t.n[1], t.n[2], QELGraphicAttributeSet());
    }

    VoxelResult r;
    float extent = hi.x - lo.x;
    extent = hi.y - lo.y > extent ? hi.y - lo.y : extent;
    extent = hi.z - lo.z > extent ? hi.z - lo.z : extent;
    r.tree.halfSize = extent * 0.5f;
    r.tree.center =
        QELMathPointf(lo.x + r.tree.halfSize, lo.y + r.tree.halfSize, lo.z + r.tree.halfSize);
    r.tree.nbLevels = tree.GetNbLevels();
    QELVizVoxelRep* rep = tree.BuildRep();
    EXPECT_NE(rep, nullptr);
    if (rep == nullptr)
    {
        return r;
    }
    r.tree.halfSizeInt = rep->GetHalfSize();
    for (int i = 0; i < rep->GetNbLevels(); ++i)
    {
        const _QELVizVoxelLevel* level = rep->GetLevel(i);
        r.tree.levels.push_back(VoxelLevelData{
            std::vector<unsigned char>(level->_bytes, level->_bytes + level->_nbBytes),
            std::vector<unsigned short>(level->_normals, level->_normals + level->_nbBytes)});
    }
    rep->Destroy();
    for (unsigned int level = 0; level < r.tree.nbLevels; ++level)
    {
        r.tree.nbBoxes.push_back(tree.GetNbBoxes(level));
    }
    if (!withBox)
    {
        return r;
    }

    const float minHalf = LeafHalfSize(r.tree.halfSize, r.tree.nbLevels);
    QELVizVoxelBox box(r.tree.center, r.tree.halfSize, minHalf);
    const QELVizVoxelTree::FaceClamp clamp(lo, hi, r.tree.center, r.tree.halfSize,
                                           static_cast<int>(r.tree.nbLevels));
    for (WorldTriangle t : triangles)
    {
        clamp.Apply(t.v);
        const float e1[3] = {t.v[3] - t.v[0], t.v[4] - t.v[1], t.v[5] - t.v[2]};
        const float e2[3] = {t.v[6] - t.v[0], t.v[7] - t.v[1], t.v[8] - t.v[2]};
        const float cx = e1[1] * e2[2] - e1[2] * e2[1];
        const float cy = e1[2] * e2[0] - e1[0] * e2[2];
        const float cz = e1[0] * e2[1] - e1[1] * e2[0];
        const float area = 0.5f * std::sqrt(cy * cy + cx * cx + cz * cz);
        static_cast<void>(box.AddTriangle(t.v[0], t.v[1], t.v[2], t.v[3], t.v[4], t.v[5], t.v[6],
                                          t.v[7], t.v[8], t.n[0], t.n[1], t.n[2], area));
    }
    r.box.present = true;
    r.box.depth = box.GetDepth();
    r.box.center = r.tree.center;
    r.box.halfSize = r.tree.halfSize;
    r.box.halfSizeInt = static_cast<int>(r.tree.halfSize);
    r.box.minHalfSize = minHalf;
    for (unsigned int level = 0; level < r.box.depth; ++level)
    {
        QELStreamer streamer;
        const unsigned int nodes = box.StreamLevel(streamer, static_cast<int>(level), 0);
        VoxelLevelData data;
        data.bytes.assign(streamer.GetBuffer(), streamer.GetBuffer() + streamer.GetLength());
        data.normals.assign(nodes, 0);
        int count = 0;
        box.GetNormalLevel(static_cast<int>(level), 0, data.normals.data(), count);
        r.box.levels.push_back(std::move(data));
        r.box.nodes.push_back(nodes);
    }
    return r;
}

// A dump without its comment lines: what two runs of the same data share.
inline std::string DumpBody(const std::string& dump)
{
    std::istringstream in(dump);
    std::string line, body;
    while (std::getline(in, line))
    {
        if (line.empty() || line[0] != '#')
        {
            body += line + "\n";
        }
    }
    return body;
}

// The result a run wrote to `path`, failing the test (and empty) when it cannot be read.
inline VoxelResult ReadResultFile(const std::string& path)
{
    std::string error;
    const std::unique_ptr<QELHXBContainer> root(
        QELHXBContainer::LoadFromFile(path.c_str(), &error));
    VoxelResult result;
    EXPECT_NE(root, nullptr) << error;
    if (root != nullptr)
    {
        EXPECT_TRUE(ReadVoxelResult(*root, result, error)) << error;
    }
    return result;
}

} // namespace tooltest
