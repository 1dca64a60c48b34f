// The drawing support a render is built on: a viewport size and an opaque
// host handle. The voxeliser builds one of 100 x 100 with a null handle.
// Renders copy it and never dereference the handle; the size is in pixels.
#pragma once

class QELSupport
{
public:
    QELSupport(int width, int height, const void* handle)
        : _width(width), _height(height), _handle(handle)
    {
    }

    int GetWidth() const { return _width; }
    int GetHeight() const { return _height; }
    const void* GetHandle() const { return _handle; }

private:
    int _width;
    int _height;
    const void* _handle;
};
