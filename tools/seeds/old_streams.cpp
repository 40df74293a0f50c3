#include "tools/seeds/old_streams.h"

#include "tests/scene/stream/StreamFixtureWriter.h"

#include <array>
#include <initializer_list>

namespace zseeds {

namespace {

using zfixture::Address;
using zfixture::Bytes;
using zfixture::ZRecordBytes;

// Stream record tags (begin tags; each end tag is the next number).
constexpr uint16_t kWorldTag = 106, kSpotTag = 3000, kPointTag = 3004, kCameraTag = 3100, kShapeTag = 3200,
                   kPoseTag = 4002, kParticleSimulatorTag = 10302, kMeshTag = 20210, kCompositeTag = 20218;
// Data flags of an entity record: bit 1 main record, bit 2 a part 2 record follows.
constexpr uint8_t kMain = 2, kMainAndPart2 = 2 | 4;

// Stream entity addresses of world 0.
const int32_t kMesh = Address(0, 3, 0), kComposite = Address(0, 3, 1);
const int32_t kWorldPose = Address(0, 1, 0), kHousePose = Address(0, 1, 1), kCameraPose = Address(0, 1, 2),
              kPointPose = Address(0, 1, 3), kSpotPose = Address(0, 1, 4), kEmitterPose = Address(0, 1, 5);
const int32_t kHouse = Address(0, 0, 0), kCamera = Address(0, 0, 1), kPoint = Address(0, 0, 2),
              kSpot = Address(0, 0, 3);

// The house: cube walls and floor (quads) under a roof of four triangles.
constexpr std::array<std::array<float, 3>, 9> kVertices = {{{-1.0f, 0.0f, -1.0f},
                                                            {1.0f, 0.0f, -1.0f},
                                                            {1.0f, 0.0f, 1.0f},
                                                            {-1.0f, 0.0f, 1.0f},
                                                            {-1.0f, 1.5f, -1.0f},
                                                            {1.0f, 1.5f, -1.0f},
                                                            {1.0f, 1.5f, 1.0f},
                                                            {-1.0f, 1.5f, 1.0f},
                                                            {0.0f, 2.5f, 0.0f}}};
constexpr std::array<std::array<int32_t, 4>, 5> kQuads = {
    {{0, 1, 2, 3}, {0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}}};
constexpr std::array<std::array<int32_t, 3>, 4> kTriangles = {{{4, 8, 5}, {5, 8, 6}, {6, 8, 7}, {7, 8, 4}}};

class ZOldWriter {
public:
    ZOldWriter(const ZStreamVersion& v, bool particles) : m_v(v), m_particles(particles) {}

    bool AtLeast(int16_t major, int16_t minor, int16_t build) const {
        if (m_v.major != major) return m_v.major > major;
        if (m_v.minor != minor) return m_v.minor > minor;
        return m_v.build >= build;
    }
    bool AtMost(int16_t major, int16_t minor, int16_t build) const { return !Above(major, minor, build); }
    bool Above(int16_t major, int16_t minor, int16_t build) const {
        return AtLeast(major, minor, static_cast<int16_t>(build + 1));
    }

    // Begin tag, data flags, body, end tag (records inside a section carry
    // no length).
    static Bytes Record(uint16_t tag, uint8_t flags, const ZRecordBytes& body) {
        ZRecordBytes r;
        r.U16(tag).U8(flags).Append(body).U16(static_cast<uint16_t>(tag + 1));
        return r.b;
    }

    // The entity's own fields: has name (and, from 1.5.123, has custom
    // parameters in bit 1 of the same byte), then the name. Neither form
    // sets bit 1 here, so both are the same bytes.
    static void EntityData(ZRecordBytes& r, const char* name) {
        if (!name) {
            r.U8(0);
            return;
        }
        r.U8(1).Str(name);
    }

    // Object fields: entity, kind code (compact, maximum 4), the flags (three
    // packed bools up to 3.0.14, five up to 3.0.35, then the raw flag
    // byte), and the transparency from 3.0.43.
    void ObjectData(ZRecordBytes& r, const char* name, bool visible) const {
        EntityData(r, name);
        r.U8(0);
        if (AtMost(3, 0, 14)) {
            // visible, smoothing, not pickable
            r.U8((visible ? 1u : 0u) | 2u);
        } else if (AtMost(3, 0, 35)) {
            // visible, smoothing, not pickable, ray-traced light, casts shadows
            r.U8((visible ? 1u : 0u) | 2u | 8u | 16u);
        } else {
            r.U8(visible ? 0x33 : 0x32);
        }
        if (AtLeast(3, 0, 43)) r.F32(0.0f);
    }

    static Bytes Pose(std::initializer_list<float> position, std::initializer_list<float> euler,
                      std::initializer_list<float> scale) {
        ZRecordBytes r;
        EntityData(r, nullptr);
        r.F32s(position).U8(0);  // no auxiliary records
        r.U8(1).F32s(euler);     // orientation: Euler angles follow
        r.F32s(scale);
        return Record(kPoseTag, kMain, r);
    }

    static Bytes Composite() {
        ZRecordBytes r;
        EntityData(r, "");
        return Record(kCompositeTag, kMain, r);
    }

    // The faces: every record (its colour, then from 1.0.809 whether corner
    // texture coordinates follow and those), then every face's corners.
    void Faces(ZRecordBytes& r) const {
        const bool cornerUVs = Above(1, 0, 808);
        r.U8(1);  // faces present
        r.I32(static_cast<int32_t>(kTriangles.size()));
        for (size_t t = 0; t < kTriangles.size(); ++t) {
            r.F32s({0.8f, 0.2f + 0.1f * static_cast<float>(t), 0.1f, 1.0f});
            if (!cornerUVs) continue;
            // Every other roof triangle has its own coordinates.
            if (t % 2 == 0) {
                r.U8(1).F32s({0.0f, 0.0f, 0.5f, 1.0f, 1.0f, 0.0f});
            } else {
                r.U8(0);
            }
        }
        for (const auto& t : kTriangles)
            for (int32_t v : t) r.I32(v);
        r.I32(static_cast<int32_t>(kQuads.size()));
        for (size_t q = 0; q < kQuads.size(); ++q) {
            r.F32s({0.3f, 0.3f + 0.1f * static_cast<float>(q), 0.9f, 1.0f});
            if (cornerUVs) r.U8(1).F32s({0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f});
        }
        for (const auto& q : kQuads)
            for (int32_t v : q) r.I32(v);
    }

    void Vertices(ZRecordBytes& r) const {
        r.I32(static_cast<int32_t>(kVertices.size()));
        for (const auto& p : kVertices) r.F32s({p[0], p[1], p[2]});
    }

    // The mesh's main record: with its data, or (data in part 2) the empty,
    // frozen copy the writer sends in its place.
    Bytes MeshMain(bool part2) const {
        ZRecordBytes r;
        EntityData(r, "House");
        if (part2) {
            // Geometry bools (bit 4 undriven, bit 6 with vertices), no vertices.
            r.U8(0x50).I32(0);
        } else {
            r.U8(0x40);
            Vertices(r);
        }
        r.U8(0);                                                     // double-sided
        r.U8(1);                                                     // normal mode
        r.U8(part2 ? 0 : 1).U8(part2 || !Above(1, 0, 808) ? 0 : 2);  // colour and texture-coordinate modes
        r.F32(1.0f).F32(0.5f);                                       // crease angle, second angle
        r.U8(3);                                                     // smooth, use crease angle
        if (part2) {
            r.U8(1).I32(0).I32(0);
        } else {
            Faces(r);
        }
        return Record(kMeshTag, part2 ? kMainAndPart2 : kMain, r);
    }

    // Begin tag, the part data, end tag.
    Bytes MeshPart2() const {
        ZRecordBytes r;
        r.U16(kMeshTag).U8(0);  // six packed geometry bools: none
        Vertices(r);
        r.U8(1).U8(Above(1, 0, 808) ? 2 : 0);  // colours per face, texture coordinates per corner
        Faces(r);
        r.U16(kMeshTag + 1);
        return r.b;
    }

    Bytes House(uint16_t mask) const {
        ZRecordBytes r;
        if (mask & 1) ObjectData(r, "HouseShape", true);
        if (mask & 2) r.I32(kHousePose).U8(1).I32(kMesh);  // pose; primary owner, no material; the mesh
        return Record(kShapeTag, kMain, r);
    }

    Bytes Camera(uint16_t mask) const {
        ZRecordBytes r;
        if (mask & 1) {
            ObjectData(r, "OldEye", false);
            const bool modern = AtLeast(1, 0, 828);
            // Render style; before 1.0.823 a 1 is the fixed-material wireframe.
            if (AtLeast(1, 0, 819)) r.U8(AtLeast(1, 0, 823) ? 2 : 1);
            if (modern) {
                if (AtLeast(1, 5, 121)) r.F32(0.5f);  // style fade time
                r.U8(2);                              // anti-aliasing mode
                if (AtLeast(1, 5, 123)) r.U8(1);      // anti-aliasing quality
            }
            r.F32s({0.5f, 80.0f, 7.0f, 0.4f, 0.8f});  // near, far, target, view height, field of view
            r.U8(0x02);            // show target (the exclude-on-load bit exists only from 1.5.108)
            r.U8(3);               // perspective
            r.U8(1).I32(0);        // draw context: render style, display flags
            if (!modern) r.U8(1);  // legacy anti-aliasing flag
            r.F32s({0.1f, 0.1f, 0.2f, 1.0f});  // background
        }
        if (mask & 2) r.I32(kCameraPose).U8(0);  // pose; no clip box
        return Record(kCameraTag, kMain, r);
    }

    void LightData(ZRecordBytes& r, const char* name, int32_t mode, float value) const {
        ObjectData(r, name, true);
        r.U8(0x02);  // not excluded on load, on
        // Ambient (before 3.0.18 the ambient level is kept in its colour).
        r.F32s({0.2f, 0.2f, 0.2f, 1.0f}).F32s({1.0f, 0.9f, 0.8f, 1.0f}).F32s({1.0f, 1.0f, 1.0f, 1.0f});
        r.F32(1.2f);
        if (AtLeast(3, 0, 18)) r.F32(0.3f);
        r.U8(static_cast<uint32_t>(mode)).F32(value);  // attenuation mode, radius (range before 3.0.18)
    }

    Bytes PointLight(uint16_t mask) const {
        ZRecordBytes r;
        if (mask & 1) LightData(r, "OldLamp", 1, 6.0f);
        if (mask & 2) r.I32(kPointPose);
        return Record(kPointTag, kMain, r);
    }

    Bytes SpotLight(uint16_t mask) const {
        ZRecordBytes r;
        if (mask & 1) {
            LightData(r, "OldSpot", 0, 9.0f);
            if (AtMost(3, 0, 32)) {
                if (AtLeast(3, 0, 18)) r.U8(1);          // a flag no longer used
                r.F32(AtMost(3, 0, 17) ? 12.0f : 0.4f);  // exponent, later softness
                r.F32(0.7f);                             // cone angle
                if (AtLeast(3, 0, 18))
                    for (int i = 0, n = AtLeast(3, 0, 19) ? 7 : 3; i < n; ++i) r.F32(0.0f);
            } else {
                r.F32(0.4f).F32(0.7f);  // softness, cone angle
                if (AtLeast(3, 0, 55)) r.F32(0.2f);
            }
        }
        if (mask & 2) r.I32(kSpotPose);
        return Record(kSpotTag, kMain, r);
    }

    // Up to 1.0.835 a particle simulator drew its particles itself: its
    // record holds the particle system's fields (with a colour) and refers
    // to a reference pose.
    static Bytes ParticleSimulator(uint16_t mask) {
        ZRecordBytes r;
        if (mask & 1) {
            EntityData(r, "Fountain");
            r.U8(0);                                     // interaction only, gizmo visible
            r.F32s({40.0f, 0.5f, 1.5f});                 // rate, lifetimes
            r.F32s({0.4f, 0.6f, 1.0f, 1.0f});            // colour
            r.F32s({1.0f, 2.0f, 0.1f}).U8(1).F32(0.4f);  // speeds, inherited velocity, cone, angle
            r.I32(2).F32s({0.05f, 0.5f});                // group size, size, spin
            r.F32s({0.0f, -2.0f, 0.0f}).U8(1);           // acceleration, particle shape
        }
        if (mask & 2) r.I32(kEmitterPose).U8(0);  // reference pose; no obstacles
        return Record(kParticleSimulatorTag, kMain, r);
    }

    // Ray-trace quality and light tracing, both from 3.0.51.
    void WorldSettings(ZRecordBytes& r) const {
        if (AtLeast(3, 0, 54)) {
            r.U8(0x17);  // enabled and four flags
        } else {
            r.U8(0x05);  // three (from 3.0.53 four) flags
        }
        r.I32(4).I32(1);
        if (AtLeast(5, 0, 2)) r.F32(100.0f);
        r.I32(500).U8(5);
        if (AtLeast(3, 0, 53)) r.U8(2).I32(5).F32(0.1f);
        if (AtLeast(5, 0, 1)) r.F32(0.05f);
        r.U8(1).I32(20000).I32(4).F32(0.07f).F32(0.5f);
    }

    Bytes World() const {
        ZRecordBytes r;
        ObjectData(r, nullptr, false);
        if (AtLeast(3, 0, 47)) r.F32(0.02f);  // snap distance
        if (AtLeast(4, 5, 7)) r.F32(0.0f);    // second setting
        if (AtLeast(3, 0, 51)) WorldSettings(r);
        r.I32(kWorldPose).I32(kComposite);
        r.I32(4).I32(kHouse).I32(kCamera).I32(kPoint).I32(kSpot);
        return Record(kWorldTag, kMain, r);
    }

    bool OldParticles() const { return m_particles && AtMost(1, 0, 835); }

    Bytes Properties() const {
        ZRecordBytes r;
        r.I32(OldParticles() ? 6 : 5);
        r.Append(Pose({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}));
        r.Append(Pose({0.5f, 0.0f, -0.5f}, {0.0f, 0.4f, 0.0f}, {1.0f, 1.0f, 1.0f}));
        r.Append(Pose({3.0f, 3.0f, 6.0f}, {-0.4f, 0.45f, 0.0f}, {1.0f, 1.0f, 1.0f}));
        r.Append(Pose({2.0f, 5.0f, 2.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}));
        r.Append(Pose({-3.0f, 4.0f, 1.0f}, {-1.2f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}));
        if (OldParticles()) r.Append(Pose({0.0f, 2.5f, 0.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}));
        return r.b;
    }

    Bytes Objects() const {
        ZRecordBytes r;
        r.I32(4).Append(House(1)).Append(Camera(1)).Append(PointLight(1)).Append(SpotLight(1));
        r.Append(House(2)).Append(Camera(2)).Append(PointLight(2)).Append(SpotLight(2));
        return r.b;
    }

    Bytes WorldBody(bool part2) const {
        ZRecordBytes r;
        r.I32(2).Append(MeshMain(part2)).Append(Composite());  // data maps, declared
        if (Above(1, 5, 109)) {
            // Processors, actions, sensors and behaviours: none.
            r.I32(0).I32(0).I32(0).I32(0);
            r.Append(Properties()).Append(Objects()).Append(World());
            r.U8(0).U8(0);  // data-map links: no script maps
            return r.b;
        }
        // Streams up to 1.5.109: properties, objects, the world, then
        // processors (declared, then linked with their active flags),
        // actions (none), sensors (none) and, after 1.0.811, the data-map
        // link pass; there are no behaviours.
        r.Append(Properties()).Append(Objects()).Append(World());
        if (OldParticles()) {
            r.I32(1).Append(ParticleSimulator(1));
            r.Append(ParticleSimulator(2)).U8(1);
        } else {
            r.I32(0);
        }
        r.I32(0).I32(0);
        if (Above(1, 0, 811)) r.U8(0).U8(0);
        return r.b;
    }

    Bytes Universe(bool part2) const {
        ZRecordBytes r;
        // Clock chunk: no name, processor flags, time 0, speed 1, playing,
        // forward, looping over 0..4.
        ZRecordBytes clock;
        clock.U8(0).U8(0).F32s({0.0f, 1.0f}).U8(1).U8(1).U8(1).F32s({0.0f, 4.0f});
        r.Framed(100, 101, clock);
        r.I32(1).I32(0).Append(WorldBody(part2));
        r.I32(0);                                    // current world
        r.I32(0);                                    // view block
        r.I32(0);                                    // web parameters: none
        if (Above(3, 0, 4)) r.I32(4).I32(0);         // web-parameter groups: their length, none
        if (AtLeast(3, 0, 4)) r.U8(0).I32(1).U8(0);  // graph not stored; its block: length, not present
        return r.b;
    }

    Bytes Progressive() const {
        const Bytes part = MeshPart2();
        ZRecordBytes r;
        r.I32(1).I32(kMesh);
        if (Above(1, 5, 115)) r.I32(static_cast<int32_t>(part.size()));
        r.Append(part);
        return r.b;
    }

private:
    ZStreamVersion m_v;
    bool m_particles;
};

}  // namespace

std::vector<ZStreamVersion> ZOldStreamVersions() {
    return {{1, 0, 800}, {1, 0, 811}, {1, 0, 820}, {1, 0, 835}, {1, 5, 101}, {1, 5, 109},
            {1, 5, 110}, {1, 5, 116}, {3, 0, 3},   {3, 0, 4},   {3, 0, 18},  {3, 0, 30},
            {3, 0, 50},  {3, 0, 53},  {4, 5, 6},   {5, 0, 1}};
}

std::vector<uint8_t> ZOldVersionStream(const ZStreamVersion& v, bool meshInPart2, bool particles) {
    const ZOldWriter w(v, particles);
    zfixture::ZStreamFixture f;
    f.version[0] = static_cast<uint16_t>(v.major);
    f.version[1] = static_cast<uint16_t>(v.minor);
    f.version[2] = static_cast<uint16_t>(v.build);
    f.version[3] = 0;
    f.viewerSection = 0;
    f.clockSection = 0;
    f.sensorSection = meshInPart2 ? 1 : 0;
    // Sections are stored raw in every other version that has the flags byte.
    const bool raw = f.HasFlagsByte() && v.build % 2 == 1;
    f.sections.push_back({w.Universe(meshInPart2), 1, !raw});
    if (meshInPart2) f.sections.push_back({w.Progressive(), 2, !raw});
    return f.Build();
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> ZOldVersionStreams(bool particles) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> streams;
    bool part2 = false;
    for (const ZStreamVersion& v : ZOldStreamVersions()) {
        // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict)
        // about a chain of string + to_string.
        std::string name = "v";
        for (const int part : {int(v.major), int(v.minor), int(v.build)}) {
            if (name.size() > 1) name += '_';
            name += std::to_string(part);
        }
        streams.emplace_back(name, ZOldVersionStream(v, part2, particles));
        part2 = !part2;
    }
    return streams;
}

}  // namespace zseeds
