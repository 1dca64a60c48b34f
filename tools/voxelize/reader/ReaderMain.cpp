// voxelize-reader: the model reader program the tool and the Python module start for each
// model file (read/ModelReaderChild.h); not to be run by hand.
#include "read/ModelFile.h"
#include "read/ModelReaderChild.h"

int main(int argc, char** argv)
{
    ServeModelRead(argc, argv,
                   [](const std::string& path, const std::vector<std::string>& arguments,
                      SceneData& scene, Progress& progress, std::string& error)
                   {
                       ModelRequest request;
                       request.path = path;
                       if (!RequestFromReaderArguments(arguments, request))
                       {
                           error = "cannot read " + path + ": the model reader was started wrongly";
                           return false;
                       }
                       // The process ends once the scene is sent: the parser's memory is
                       // left to the exit.
                       return ReadModelFile(request, ParserMemory::kLeftToExit, scene, progress,
                                            error);
                   });
}
