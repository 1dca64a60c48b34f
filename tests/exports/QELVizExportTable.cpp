// Export-table readers for ELF64 and PE32+ files. The layouts are the public
// ones (the System V gABI for ELF, the PE/COFF description for Windows) and
// are read field by field at fixed offsets, little-endian, so that no system
// header is needed and the code is the same on both systems.
//
// Every offset taken from the file is checked against its size before use: a
// damaged file gives an error, never a read past the end.
#include "QELVizExportTable.h"

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

namespace
{

// Lists a library's exported names by picking numbers and strings out of an in-memory copy of the
// file. The leading bytes choose the ELF or the PE reader, and both go through one bounds-checked
// view, so a bad offset shows up as a false result that the reader turns into an error. An error
// travels in the returned table, with no names beside it, even when some had been gathered.
// Demangling is a separate step that the caller applies to single names.
class ByteView
{
public:
    explicit ByteView(const std::vector<unsigned char>& bytes) : _bytes(bytes) {}

    // Reads width bytes at offset as an unsigned little-endian number.
    bool Read(std::uint64_t offset, unsigned width, std::uint64_t& value) const
    {
        // The offset is tested first so that the subtraction cannot wrap, and nothing is added to
        // it, so a huge offset cannot overflow. With 10 bytes, offset 8 and width 4, 10 - 8 = 2 is
        // less than 4 and the read is refused.
        if (offset > _bytes.size() || _bytes.size() - offset < width)
        {
            return false;
        }
        value = 0;
        // Goes from the last byte down, since the highest byte is stored last: 0B 02 gives 0x02,
        // then 0x020B.
        for (unsigned i = width; i-- > 0;)
        {
            value = (value << 8) | _bytes[static_cast<std::size_t>(offset) + i];
        }
        return true;
    }

    // The NUL-terminated string at offset; false when it runs off the end.
    bool ReadString(std::uint64_t offset, std::string& text) const
    {
        // An offset at or past the end skips the loop and gives false. After a false result text
        // may hold the part read so far, so callers must not use it.
        text.clear();
        for (std::uint64_t at = offset; at < _bytes.size(); ++at)
        {
            const unsigned char c = _bytes[static_cast<std::size_t>(at)];
            if (c == 0)
            {
                return true;
            }
            text.push_back(static_cast<char>(c));
        }
        return false;
    }

    bool StartsWith(const char* magic, unsigned length) const
    {
        if (_bytes.size() < length)
        {
            return false;
        }
        for (unsigned i = 0; i < length; ++i)
        {
            if (_bytes[i] != static_cast<unsigned char>(magic[i]))
            {
                return false;
            }
        }
        return true;
    }

private:
    // A reference, not a copy: the vector must outlive the view and keep its contents.
    const std::vector<unsigned char>& _bytes;
};

QELVizExportTable Failure(const std::string& why)
{
    QELVizExportTable table;
    table.error = why;
    return table;
}

// ELF64: the defined, global or weak, default- or protected-visibility entries
// of the section of type SHT_DYNSYM, named through the string table it links.
QELVizExportTable ReadElf(const ByteView& file)
{
    constexpr std::uint64_t kClass64 = 2, kLittleEndian = 1;
    constexpr std::uint64_t kTypeDynSym = 11;
    constexpr std::uint64_t kSectionHeaderSize = 64, kSymbolSize = 24;
    constexpr std::uint64_t kBindGlobal = 1, kBindWeak = 2, kBindUnique = 10;
    constexpr std::uint64_t kVisibilityDefault = 0, kVisibilityProtected = 3;

    std::uint64_t fileClass = 0, order = 0, sectionsAt = 0, sectionSize = 0, sectionCount = 0;
    if (!file.Read(4, 1, fileClass) || !file.Read(5, 1, order) || !file.Read(0x28, 8, sectionsAt) ||
        !file.Read(0x3A, 2, sectionSize) || !file.Read(0x3C, 2, sectionCount))
    {
        return Failure("ELF header truncated");
    }
    if (fileClass != kClass64 || order != kLittleEndian)
    {
        return Failure("not a 64-bit little-endian ELF file");
    }
    // The loop below steps by the fixed 64 bytes, so any other entry size would make it read the
    // wrong fields.
    if (sectionSize != kSectionHeaderSize || sectionCount == 0)
    {
        return Failure("ELF file without a usable section table");
    }

    for (std::uint64_t s = 0; s < sectionCount; ++s)
    {
        const std::uint64_t header = sectionsAt + s * kSectionHeaderSize;
        std::uint64_t type = 0;
        if (!file.Read(header + 4, 4, type))
        {
            return Failure("ELF section table truncated");
        }
        // The first section of this type decides the result; later sections are not looked at.
        if (type != kTypeDynSym)
        {
            continue;
        }
        std::uint64_t symbolsAt = 0, symbolsSize = 0, link = 0, stringsAt = 0, stringsSize = 0;
        // The order matters: link must be read and found below sectionCount before it is used to
        // locate the string table's header.
        if (!file.Read(header + 24, 8, symbolsAt) || !file.Read(header + 32, 8, symbolsSize) ||
            !file.Read(header + 40, 4, link) || link >= sectionCount ||
            !file.Read(sectionsAt + link * kSectionHeaderSize + 24, 8, stringsAt) ||
            !file.Read(sectionsAt + link * kSectionHeaderSize + 32, 8, stringsSize))
        {
            return Failure("ELF dynamic symbol section truncated");
        }

        QELVizExportTable table;
        // Entry 0 is the reserved null symbol.
        for (std::uint64_t i = 1; i < symbolsSize / kSymbolSize; ++i)
        {
            const std::uint64_t symbol = symbolsAt + i * kSymbolSize;
            std::uint64_t nameAt = 0, info = 0, other = 0, sectionIndex = 0;
            if (!file.Read(symbol, 4, nameAt) || !file.Read(symbol + 4, 1, info) ||
                !file.Read(symbol + 5, 1, other) || !file.Read(symbol + 6, 2, sectionIndex))
            {
                return Failure("ELF dynamic symbol truncated");
            }
            // The binding sits in the upper four bits of info and the symbol type in the lower
            // four: 0x12 is binding 1, global, with type 2. Visibility is the low two bits of
            // other.
            const std::uint64_t binding = info >> 4, visibility = other & 3;
            const bool isGlobal =
                binding == kBindGlobal || binding == kBindWeak || binding == kBindUnique;
            const bool isVisible =
                visibility == kVisibilityDefault || visibility == kVisibilityProtected;
            // Section index 0 marks an undefined symbol, one the library imports rather than
            // exports.
            if (sectionIndex == 0 || !isGlobal || !isVisible)
            {
                continue;
            }
            std::string name;
            if (nameAt >= stringsSize || !file.ReadString(stringsAt + nameAt, name))
            {
                return Failure("ELF symbol name outside its string table");
            }
            table.names.push_back(name);
        }
        return table;
    }
    return Failure("ELF file has no dynamic symbol table");
}

// PE32+: the export directory (data directory 0), its name pointer table and,
// for exports without a name, the address table.
QELVizExportTable ReadPe(const ByteView& file)
{
    constexpr std::uint64_t kMagicPe32Plus = 0x20B;
    constexpr std::uint64_t kSectionHeaderSize = 40;

    std::uint64_t peAt = 0, signature = 0, sectionCount = 0, optionalSize = 0, magic = 0;
    // The number at 0x3C locates the PE signature, so it has to be read first. The 4-byte
    // signature and the 20-byte COFF header put the optional header at peAt + 24.
    if (!file.Read(0x3C, 4, peAt) || !file.Read(peAt, 4, signature) ||
        !file.Read(peAt + 6, 2, sectionCount) || !file.Read(peAt + 20, 2, optionalSize) ||
        !file.Read(peAt + 24, 2, magic))
    {
        return Failure("PE header truncated");
    }
    // 0x4550 is "PE" and two zero bytes read as a little-endian number.
    if (signature != 0x4550 || magic != kMagicPe32Plus)
    {
        return Failure("not a PE32+ image");
    }
    const std::uint64_t optionalAt = peAt + 24;
    std::uint64_t directoryCount = 0, exportRva = 0, exportSize = 0;
    // With a directory count of zero the export entry does not exist, and the bytes at 112 would
    // belong to something else.
    if (!file.Read(optionalAt + 108, 4, directoryCount) || directoryCount == 0 ||
        !file.Read(optionalAt + 112, 4, exportRva) || !file.Read(optionalAt + 116, 4, exportSize))
    {
        return Failure("PE optional header without an export directory entry");
    }
    // An image without exports is a valid result, an empty table with no error, whereas an ELF
    // file without a dynamic symbol table is refused.
    if (exportRva == 0 || exportSize == 0)
    {
        return QELVizExportTable{};
    }

    const std::uint64_t sectionsAt = optionalAt + optionalSize;
    // Maps an address relative to the image base to its place in the file.
    const auto toOffset = [&](std::uint64_t rva, std::uint64_t& offset)
    {
        for (std::uint64_t s = 0; s < sectionCount; ++s)
        {
            const std::uint64_t header = sectionsAt + s * kSectionHeaderSize;
            std::uint64_t virtualSize = 0, virtualAt = 0, rawSize = 0, rawAt = 0;
            if (!file.Read(header + 8, 4, virtualSize) || !file.Read(header + 12, 4, virtualAt) ||
                !file.Read(header + 16, 4, rawSize) || !file.Read(header + 20, 4, rawAt))
            {
                return false;
            }
            // Compared with the size stored in the file, because only those bytes can be read
            // here. With virtualAt 0x1000, rawSize 0x200 and rawAt 0x400, address 0x1010 becomes
            // offset 0x410.
            if (rva >= virtualAt && rva - virtualAt < rawSize)
            {
                offset = rawAt + (rva - virtualAt);
                return true;
            }
        }
        return false;
    };

    std::uint64_t directory = 0, base = 0, functionCount = 0, nameCount = 0;
    std::uint64_t functionsRva = 0, namesRva = 0, ordinalsRva = 0;
    std::uint64_t functionsAt = 0, namesAt = 0, ordinalsAt = 0;
    if (!toOffset(exportRva, directory) || !file.Read(directory + 16, 4, base) ||
        !file.Read(directory + 20, 4, functionCount) || !file.Read(directory + 24, 4, nameCount) ||
        !file.Read(directory + 28, 4, functionsRva) || !file.Read(directory + 32, 4, namesRva) ||
        !file.Read(directory + 36, 4, ordinalsRva))
    {
        return Failure("PE export directory outside the image");
    }
    // A table with no entries need not have a valid address, so it is translated only when its
    // count is above zero.
    if ((functionCount > 0 && !toOffset(functionsRva, functionsAt)) ||
        (nameCount > 0 && (!toOffset(namesRva, namesAt) || !toOffset(ordinalsRva, ordinalsAt))))
    {
        return Failure("PE export tables outside the image");
    }

    QELVizExportTable table;
    // Holds address table indexes without the base added, which is how the ordinal table stores
    // them.
    std::set<std::uint64_t> named;
    for (std::uint64_t i = 0; i < nameCount; ++i)
    {
        std::uint64_t nameRva = 0, nameAt = 0, ordinal = 0;
        std::string name;
        // The two tables run in parallel: entry i of the 4-byte name pointers belongs to entry i
        // of the 2-byte ordinals.
        if (!file.Read(namesAt + i * 4, 4, nameRva) || !toOffset(nameRva, nameAt) ||
            !file.ReadString(nameAt, name) || !file.Read(ordinalsAt + i * 2, 2, ordinal))
        {
            return Failure("PE export name outside the image");
        }
        table.names.push_back(name);
        named.insert(ordinal);
    }
    for (std::uint64_t i = 0; i < functionCount; ++i)
    {
        std::uint64_t address = 0;
        if (!file.Read(functionsAt + i * 4, 4, address))
        {
            return Failure("PE export address table truncated");
        }
        // A zero address is an unused slot. With base 5, three slots, slot 1 named and slot 2
        // zero, only "#5" is added.
        if (address != 0 && named.count(i) == 0)
        {
            table.names.push_back("#" + std::to_string(base + i));
        }
    }
    return table;
}

} // namespace

QELVizExportTable QELVizReadExportTable(const std::vector<unsigned char>& image)
{
    const ByteView file(image);
    // The literal is split because E is a hex digit: written in one piece, the escape would take
    // it in as part of the number.
    if (file.StartsWith("\x7f"
                        "ELF",
                        4))
    {
        return ReadElf(file);
    }
    if (file.StartsWith("MZ", 2))
    {
        return ReadPe(file);
    }
    return Failure("neither an ELF nor a PE file");
}

QELVizExportTable QELVizReadExportTableFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        return Failure("cannot open " + path);
    }
    // The stream buffer iterators keep whitespace bytes, which formatted reading would skip. The
    // extra parentheses stop this from being parsed as a function declaration.
    const std::vector<unsigned char> image((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    return QELVizReadExportTable(image);
}

std::string QELVizDemangle(const std::string& name)
{
    int status = 0;
    char* plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    // Names that are not mangled, such as "#5", make the call fail and come back unchanged.
    if (status != 0 || plain == nullptr)
    {
        return name;
    }
    std::string result(plain);
    // The demangler allocates its result with malloc, so it is released with free, after the copy
    // is made.
    std::free(plain);
    return result;
}
