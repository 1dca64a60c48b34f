// A graphic-representation container: a name, the bytes of its own streamer,
// and named child containers, in creation order. A whole container tree can be
// saved as one file and loaded back (format in docs/formats.md, "container
// file"); loading checks every length and rejects damaged input with a message.
#pragma once

#include "QELPlatformExport.h"
#include "QELStreamer.h"

#include <cstddef>
#include <string>
#include <vector>

class QEL_PLATFORM_API QELHXBContainer
{
public:
    static constexpr std::size_t kMaxNameLength = 255;
    static constexpr int kMaxDepth = 64;

    explicit QELHXBContainer(const char* name = "");
    QELHXBContainer(const QELHXBContainer&) = delete;
    QELHXBContainer& operator=(const QELHXBContainer&) = delete;
    virtual ~QELHXBContainer();

    QELStreamer* GetStreamer() { return &_streamer; }
    const QELStreamer* GetStreamer() const { return &_streamer; }

    // A new child with that name, or null: a null, empty or over-long name, a
    // name already taken among this container's children, or no memory.
    QELHXBContainer* CreateChildContainer(const char* name);

    const char* GetName() const { return _name.c_str(); }
    int GetNbChildren() const { return static_cast<int>(_children.size()); }
    QELHXBContainer* GetChild(int index) const { return _children[static_cast<std::size_t>(index)]; }
    QELHXBContainer* FindChild(const char* name) const;

    // Whole-tree serialisation. Save writes to a temporary file beside `path`
    // and renames it, so a failure never leaves a partial file under `path`.
    [[nodiscard]] bool SaveToFile(const char* path, std::string* error) const;
    [[nodiscard]] bool Serialize(std::vector<unsigned char>& out, std::string* error) const;
    // A new container tree (caller owns it) or null with *error set.
    static QELHXBContainer* LoadFromFile(const char* path, std::string* error);
    static QELHXBContainer* Parse(const unsigned char* data, std::size_t size, std::string* error);

private:
    std::string _name;
    QELStreamer _streamer;
    std::vector<QELHXBContainer*> _children;
};
