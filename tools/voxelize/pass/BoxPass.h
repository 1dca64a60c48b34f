// The --octree box pass: the scene's world-space triangles, clamped to the root
// faces as the tree clamps them and each weighted by its clamped area, go into a QELVizVoxelBox on
// the tree's root cube with the tree's leaf half size as its minimum, and the box streams itself
// with its Level containers into the child "VoxelBox" of the container tree.
#pragma once

#include "QELMathPointf.h"
#include "QELVizVoxelTree.h"

#include <string>
#include <vector>

class QELHXBContainer;
class QELRep;

struct BoxPassResult
{
    std::vector<std::vector<unsigned short>> normals; // per level, as GetNormalLevel gives them
};

[[nodiscard]] bool RunBoxPass(QELRep& scene, const QELVizVoxelTree::FaceClamp& clamp,
                              const QELMathPointf& center, float halfSize, float minHalfSize,
                              QELHXBContainer& root, BoxPassResult& result, std::string& error);
