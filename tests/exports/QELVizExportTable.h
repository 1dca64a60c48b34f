// Reads the names that a shared library exports, straight from its file: the
// dynamic symbol table of an ELF object, or the export directory of a PE image.
//
// Both readers run on either system, so the same test checks the .so on Linux
// and the DLL under Wine. Only 64-bit little-endian files are accepted. Names
// come back raw (mangled where the compiler mangled them); exports by ordinal
// only come back as "#<ordinal>" so that they cannot pass unseen.
#pragma once

#include <string>
#include <vector>

struct QELVizExportTable
{
    std::string error; // empty when the file was read
    std::vector<std::string> names;
};

QELVizExportTable QELVizReadExportTable(const std::vector<unsigned char>& image);
QELVizExportTable QELVizReadExportTableFile(const std::string& path);

// The demangled form of an Itanium-mangled name, or the name itself.
std::string QELVizDemangle(const std::string& name);
