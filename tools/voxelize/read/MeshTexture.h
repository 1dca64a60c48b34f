// The base-colour textures of a mesh file's materials, for the cells' colours: a PNG or
// JPEG image embedded in the file or beside it (in the model's folder or below), or an
// embedded raw image. Each image is decoded once; a texture that cannot be used leaves
// its meshes to the next colour source, counted and, for the first, said why in the
// scene's facts.
#pragma once

#include <map>
#include <string>

struct aiMesh;
struct aiScene;
struct SceneData;

class MeshTextures
{
public:
    MeshTextures(const aiScene& model, const std::string& modelPath);

    // Gives scene mesh `mesh` its material's base-colour texture (else its diffuse one),
    // with its texture coordinates and wrap, when the material has one that decodes and
    // the mesh has the coordinates for it.
    void Apply(const aiMesh& source, std::size_t mesh, SceneData& scene);

private:
    int Image(const std::string& file, SceneData& scene, std::string& why);

    const aiScene& _model;
    std::string _folder; // the model's folder, with every link resolved
    struct Known
    {
        int index; // in SceneData::textures, -1 when unusable
        std::string why;
    };
    std::map<std::string, Known> _images; // by the material's name of the image
};
