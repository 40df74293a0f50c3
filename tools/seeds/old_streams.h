#pragma once
// Whole streams of the older stream versions the reader accepts, laid out
// field by field: the product's writer writes only the current version, so
// every byte of these (header, section table, universe section, world body,
// each entity's record and the progressive section) is placed here.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zseeds {

struct ZStreamVersion {
    int16_t major = 5, minor = 0, build = 7;
};

// The versions the seeds are written in, oldest first: each one stands on a
// different side of a gate of the world body, the universe section, the
// section table or an entity record of the scene below.
std::vector<ZStreamVersion> ZOldStreamVersions();

// One world of the given version: a house mesh (cube walls under a roof of
// triangles, each face with its own colour and, where the version has them,
// corner texture coordinates), its composite geometry, poses, the house's
// shape, a camera, a point light and a spot light; up to 1.0.835 also a
// particle simulator, which the reader converts (unless left out). The
// mesh's data travels in the main record, or in a progressive section when
// asked.
std::vector<uint8_t> ZOldVersionStream(const ZStreamVersion& v, bool meshInPart2, bool particles = true);

// Every version's stream, named "v<major>_<minor>_<build>" (with the
// simulator up to 1.0.835, or without it).
std::vector<std::pair<std::string, std::vector<uint8_t>>> ZOldVersionStreams(bool particles = true);

}  // namespace zseeds
