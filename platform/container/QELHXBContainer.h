// A graphic-representation container: a name, the bytes of its own streamer,
// and named child containers, in creation order. A whole container tree can be
// saved as one file and loaded back (format in docs/formats.md, "container
// file"); loading checks every length and rejects damaged input with a message.
// The root sits at depth 0; no container is made deeper than kMaxDepth, so every
// tree that can be built can be saved and loaded again.
#pragma once

#include "QELPlatformExport.h"
#include "QELStreamer.h"
#include "QELVizPtrList.h"

#include <cstddef>
#include <string>
#include <vector>

class QEL_PLATFORM_API QELHXBContainer
{
public:
    // Enumerators rather than static members: a host that imports this class
    // from the shared library can then bind them to references without a
    // definition to import.
    enum Limits : int
    {
        kMaxNameLength = 255,
        kMaxDepth = 64
    };

    // A null name reads as empty; a name longer than kMaxNameLength keeps its
    // first kMaxNameLength bytes.
    explicit QELHXBContainer(const char* name = "");
    QELHXBContainer(const QELHXBContainer&) = delete;
    QELHXBContainer& operator=(const QELHXBContainer&) = delete;
    virtual ~QELHXBContainer();

    QELStreamer* GetStreamer() { return &_streamer; }
    const QELStreamer* GetStreamer() const { return &_streamer; }

    // A new child with that name, or null: a null, empty or over-long name, a
    // name already taken among this container's children, a child that would
    // lie deeper than kMaxDepth, or no memory. The container owns its children.
    QELHXBContainer* CreateChildContainer(const char* name);

    const char* GetName() const { return _name; }
    int GetDepth() const { return _depth; }
    int GetNbChildren() const { return _children.Size(); }
    // Null for an index outside 0 .. GetNbChildren() - 1.
    QELHXBContainer* GetChild(int index) const
    {
        return index >= 0 && index < _children.Size() ? _children[index] : nullptr;
    }
    QELHXBContainer* FindChild(const char* name) const;

    // Whole-tree serialisation. Save writes through QELOutputSet: a temporary
    // file renamed into place, so a failure never leaves a partial file.
    [[nodiscard]] bool SaveToFile(const char* path, std::string* error) const;
    [[nodiscard]] bool Serialize(std::vector<unsigned char>& out, std::string* error) const;
    // A new container tree (caller owns it) or null with *error set.
    static QELHXBContainer* LoadFromFile(const char* path, std::string* error);
    static QELHXBContainer* Parse(const unsigned char* data, std::size_t size, std::string* error);

private:
    QELHXBContainer(const char* name, std::size_t nameLength, int depth);
    // Appends a child without the duplicate-name scan; the loader checks the
    // names of all children at once instead, in O(n log n).
    [[nodiscard]] QELHXBContainer* AppendChild(const char* name, std::size_t nameLength);
    [[nodiscard]] static bool ParseNode(QELStreamReader& reader, QELHXBContainer& node);

    // Fixed storage, so that naming a container never allocates.
    char _name[kMaxNameLength + 1] = {};
    int _depth = 0;
    QELStreamer _streamer;
    QELVizPtrList<QELHXBContainer> _children;
};
