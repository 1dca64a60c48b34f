// Fuzz target: our side of the isolated model reader's pipe. The bytes a
// crashed or hostile reader could send are decoded (DecodeSceneWire); what is
// accepted must encode to bytes that decode to the same scene, and must build
// and draw as a scene without touching anything out of range.
#include "FuzzSupport.h"
#include "QEL3DBoundingBoxRender.h"
#include "QELGroupRep.h"
#include "QELMathTransformation.h"
#include "QELSupport.h"
#include "read/SceneWire.h"
#include "scene/SceneBuild.h"
#include "scene/SceneData.h"
#include "scene/SceneRep.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    SceneData scene;
    std::string error;
    bool readerFailed = false;
    if (!DecodeSceneWire(data, size, scene, error, readerFailed))
    {
        if (error.empty())
        {
            FuzzFault("a refused scene message without a message");
        }
        return 0;
    }
    const std::vector<std::uint8_t> encoded = EncodeSceneWire(scene);
    SceneData again;
    if (!DecodeSceneWire(encoded.data(), encoded.size(), again, error, readerFailed) ||
        EncodeSceneWire(again) != encoded)
    {
        FuzzFault("an accepted scene does not encode to itself");
    }
    Scene built;
    if (!built.Begin(1.0f))
    {
        FuzzFault("out of memory");
    }
    if (BuildScene(scene, built, error))
    {
        const QELSupport support(100, 100, nullptr);
        const QELMathTransformation transformation;
        QEL3DBoundingBoxRender measure(support, transformation);
        built.GetRoot()->Draw(measure, 1);
    }
    else if (error.empty())
    {
        FuzzFault("a scene that does not build without a message");
    }
    return 0;
}
