// The unit a mesh file's format implies, as the summary names it.
#include "read/ModelLoader.h"

#include <gtest/gtest.h>

namespace
{

TEST(FileUnit, EachFormatNamesTheUnitThatApplied)
{
    const struct
    {
        const char* format;
        bool hasFbxScale;
        double fbxScale;
        const char* name;
        double inMM;
    } cases[] = {
        {"glTF2 Importer", false, 0.0, "m (glTF)", 1000.0},
        // With or without <unit>: no claim that the file declared one.
        {"Collada Importer", false, 0.0, "m (COLLADA: its <unit>, else metres)", 1000.0},
        {"Autodesk FBX Importer", true, 2.54, "2.54 cm (FBX UnitScaleFactor)", 25.4},
        {"Autodesk FBX Importer", false, 0.0, "", 1.0},
        {"Stereolithography (STL) Importer", false, 0.0, "", 1.0},
    };
    for (const auto& c : cases)
    {
        const FileUnit unit = UnitOfFormat(c.format, c.hasFbxScale, c.fbxScale);
        EXPECT_EQ(unit.name, c.name) << c.format;
        EXPECT_DOUBLE_EQ(unit.inMM, c.inMM) << c.format;
    }
}

} // namespace
