// The byte form of a SceneData, as the isolated model reader writes it to its
// pipe, and our side's checked decoding of it. The layout is drawn in
// docs/formats.md ("Model reader hand-over"): little-endian, fixed widths,
// every count before the array it sizes.
//
// DecodeSceneWire is a plain function over bytes so that anything a damaged or
// hostile reader could send can be fed to it directly: it refuses trailing
// bytes, counts larger than the bytes left, indices outside their mesh, node
// parents that do not come first, and non-finite normals, matrices and facts.
#pragma once

#include "base/ByteSink.h"
#include "scene/SceneData.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Takes an encoded message in pieces, in order; false stops the encoding.
using SceneWireSink = ByteSink;

// The reader's answer: a scene, or the one-line reason it could not read the
// file. The scene's big arrays reach the sink as they are, not copied; false
// when the sink refused a piece.
[[nodiscard]] bool EncodeSceneWire(const SceneData& scene, SceneWireSink& sink);
std::vector<std::uint8_t> EncodeSceneWire(const SceneData& scene);
std::vector<std::uint8_t> EncodeSceneWireError(const std::string& message);

// True with `scene` filled from a scene message; false with `error` set to
// the reader's own message for an error message, or to what is wrong with the
// bytes (then `readerFailed` stays false). Up to `workers` threads fault in the big
// arrays' pages before the copies.
[[nodiscard]] bool DecodeSceneWire(const std::uint8_t* bytes, std::size_t size, SceneData& scene,
                                   std::string& error, bool& readerFailed,
                                   unsigned int workers = 1);

// Nodes deeper than this are refused: the draw walks them recursively.
constexpr int kMaxSceneDepth = 256;
