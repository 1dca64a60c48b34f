// The scene's triangles by part: one draw through the tool's triangle capture, so each
// part's triangles are the very values the voxel pass gave the tree, in drawing order.
// The scene's instances name the node they draw for (scene/SceneRep.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class QELRep;

struct PartTriangles
{
    std::vector<std::int32_t> nodes;          // each part's scene node, ascending
    std::vector<std::vector<float>> vertices; // per part: 9 floats per triangle
};

// Every node among `nodeCount` that draws a triangle is a part; triangles drawn for no
// node are left out. Throws std::bad_alloc when memory runs out (a push lost included).
PartTriangles CapturePartTriangles(QELRep& scene, std::size_t nodeCount);
