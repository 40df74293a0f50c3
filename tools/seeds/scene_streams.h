#pragma once
// Small scenes for the whole-stream fuzz seeds, built in a framework with
// the plug-in's classes and saved by the product's browser writer:
//
//   keyed_params   every parameter animation driver kind, once in each
//                  interpolation mode (step, linear, Bezier or squad, eased,
//                  the second linear), with a different pair of end modes,
//                  direction, speed, start offset and additive flag each,
//                  each on its own keyed map (three or four keys, tensions
//                  and stored modes of their own); and maps with one key, no
//                  key and keys whose value lies in a shared table.
//   keyed_poses    the pose drivers (position, orientation, scale) in the
//                  same modes, some relative to a reference pose, some
//                  additive; the geometry driver in its modes, with a key
//                  shorter than its mesh.
//   quad_meshes    meshes of quads and triangles with per-face colours and
//                  corner texture coordinates on every quad and on some
//                  triangles, one with its data in the main record, one in
//                  a progressive section with crease normals.
//   subst_names    data maps named as those of kinds_entities: some of the
//                  same class, some of another (a substitution over that
//                  stream finds both); subst_unknown: data maps whose
//                  names match nothing.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zseeds {

using ZNamedStreams = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// Builds every scene above and saves each into the work folder; a scene
// that cannot be written is named on stderr and left out.
ZNamedStreams ZSceneStreams(const std::filesystem::path& work);

}  // namespace zseeds
