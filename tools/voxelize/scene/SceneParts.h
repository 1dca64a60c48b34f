// What the cells' attributes need of a scene once its arrays have become primitives:
// each node's parent and name (a part is the node that draws an instance, named by its
// path), and each instance's node and colour, in the order the instances were made.
// Colours, in order: the face's or shape's own (a CAD file), else the nearest instance's
// above it, else the mesh's base-colour texture, else its vertex colours, else its
// material's.
#pragma once

#include "scene/TextureImage.h"

#include <cstdint>
#include <string>
#include <vector>

struct ScenePartSource
{
    struct Node
    {
        std::int32_t parent = -1;
        std::string name;
    };
    struct Instance
    {
        std::uint32_t node = 0;
        bool hasColor = false;
        std::uint32_t rgba = 0;     // 0xRRGGBBAA
        std::int32_t corners = -1;  // its mesh's corner colours in `corners`, or none
        std::int32_t textured = -1; // its mesh's entry in `textured`, or none
    };
    // A textured mesh: its image in `textures`, how u and v wrap, and the u, v of each
    // triangle's three corners, in order.
    struct Textured
    {
        std::uint32_t texture = 0;
        TextureWrap wrap[2] = {TextureWrap::kRepeat, TextureWrap::kRepeat};
        std::vector<float> uvs;
    };
    std::vector<Node> nodes;
    std::vector<Instance> instances; // by instance number (Scene::NewInstance's order)
    // Per mesh with vertex colours: 0xRRGGBBAA of each triangle's three corners, in order.
    std::vector<std::vector<std::uint32_t>> corners;
    std::vector<Textured> textured;
    std::vector<TextureImage> textures;
};

// The instances a captured draw came from: run i holds the triangles from the end of
// run i - 1 up to `end`, all drawn by one instance; batches of one instance join.
struct DrawRuns
{
    struct Run
    {
        std::uint64_t end = 0;
        std::uint32_t instance = 0;
    };
    std::vector<Run> runs;

    void Note(std::uint64_t end, std::uint32_t instance)
    {
        if (!runs.empty() && runs.back().instance == instance)
        {
            runs.back().end = end;
        }
        else if (runs.empty() || end > runs.back().end)
        {
            runs.push_back(Run{end, instance});
        }
    }
};
