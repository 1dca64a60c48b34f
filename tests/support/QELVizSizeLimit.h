// Sets the process-wide size limit for the lifetime of the guard, for the octree tests.
#pragma once

#include "QELVizVoxelTree.h"

class QELVizSizeLimit
{
public:
    explicit QELVizSizeLimit(float size) : _saved(QELVizVoxelTree::GetSizeInMM())
    {
        QELVizVoxelTree::SetSizeInMM(size);
    }
    ~QELVizSizeLimit() { QELVizVoxelTree::SetSizeInMM(_saved); }
    QELVizSizeLimit(const QELVizSizeLimit&) = delete;
    QELVizSizeLimit& operator=(const QELVizSizeLimit&) = delete;

private:
    float _saved;
};
