#pragma once
// A shape in front of a camera whose view GLM computes (look-at and
// projection), with directional lights turned into the renderer's light
// records, for the toon shaders' read-back tests; and GLM's answers to what
// the shaders work out on the processor (camera-space positions, facing,
// view-volume outcodes).
#include "foundation/math/Orientation.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/GeometryAccess.h"
#include "render/shaders/LightRecord.h"
#include "scene/materials/Material.h"
#include "scene/materials/ToonRamp.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/objects/Shape.h"
#include "tests/render/RenderTestSupport.h"

#include <GL/gl.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace ztoontest {

inline glm::dvec3 G(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

// Sets a pose's orientation so that its local axes are the columns of m.
inline void SetAxes(CZFullKS& pose, const glm::dmat3& m) {
    CZOrientation o;
    o.SetFromAxes({float(m[0][0]), float(m[0][1]), float(m[0][2])},
                  {float(m[1][0]), float(m[1][1]), float(m[1][2])},
                  {float(m[2][0]), float(m[2][1]), float(m[2][2])});
    pose.SetOrientation(o);
}

struct Scene {
    static constexpr int32_t kSize = 96;

    Scene() {
        shape.SetKS(&shapePose);
        shape.SetGeometry(&mesh);
        shape.SetMaterial(&material, false);
        camera.SetKS(&cameraPose);
        camera.SetLinkIndex(0);
        camera.SetNear(0.5f);
        camera.SetFar(20.0f);
        options.camera = &camera;
        // A plain toon material: no emission, ambient nor specular, so the
        // ramp's bands are the material's colour times the lights.
        material.SetExplicitColors(true);
        material.SetMainColorRGB({0.8f, 0.5f, 0.25f, 1.0f});
        material.SetColor(CZMaterial::kAmbient, 0, {0.1f, 0.1f, 0.1f, 1.0f});
        material.SetColor(CZMaterial::kSpecular, 0, {0.6f, 0.6f, 0.6f, 1.0f});
        material.SetColor(CZMaterial::kEmission, 0, {0.0f, 0.0f, 0.0f, 1.0f});
        SetView({2.2, 1.7, 3.0});
    }
    ~Scene() {
        shape.SetShader(0, nullptr);
        shape.Reset();
        camera.Reset();
        for (auto& light : lights) light->Reset();
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // The camera at eye looking at the origin (y up); its pose is the
    // inverse of GLM's view matrix.
    void SetView(const glm::dvec3& eyeAt, bool orthographic = false, double height = 3.0) {
        eye = eyeAt;
        ortho = orthographic;
        camera.SetOrthographic(ortho);
        // A new camera is orthographic; the field of view is kept only in
        // perspective.
        if (ortho)
            camera.SetViewHeight(static_cast<float>(height));
        else
            camera.SetFieldOfView(static_cast<float>(glm::radians(50.0)));
        const glm::dmat4 inv = glm::inverse(View());
        SetAxes(cameraPose, glm::dmat3(inv));
        cameraPose.SetPosition({float(eye.x), float(eye.y), float(eye.z)});
        RefreshLights();
    }
    glm::dmat4 View() const { return glm::lookAt(eye, glm::dvec3(0.0), glm::dvec3(0.0, 1.0, 0.0)); }
    glm::dmat4 Projection() const {
        const double n = camera.GetNear(), f = camera.GetFar();
        if (ortho) {
            const double h = camera.GetViewHeight() / 2.0;
            return glm::ortho(-h, h, -h, h, n, f);
        }
        return glm::perspective(double{camera.GetFieldOfView()}, 1.0, n, f);
    }
    glm::dmat4 Model() const {
        const CZMatrix4& m = shapePose.GetMatrix();
        glm::dmat4 out;
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) out[c][r] = m.m[c][r];
        return out;
    }
    glm::dmat4 ModelView() const { return View() * Model(); }

    // A directional light shining along direction (world space).
    void AddLight(const glm::dvec3& direction, float intensity) {
        auto pose = std::make_unique<CZFullKS>();
        const glm::dvec3 z = -glm::normalize(direction);
        const glm::dvec3 helper = std::abs(z.y) < 0.9 ? glm::dvec3(0, 1, 0) : glm::dvec3(1, 0, 0);
        const glm::dvec3 x = glm::normalize(glm::cross(helper, z));
        SetAxes(*pose, glm::dmat3(x, glm::cross(z, x), z));
        auto light = std::make_unique<CZDirectionalLight>();
        light->SetKS(pose.get());
        light->SetIntensity(intensity);
        directions.push_back(glm::normalize(direction));
        lightPoses.push_back(std::move(pose));
        lights.push_back(std::move(light));
        RefreshLights();
    }
    void RefreshLights() {
        const auto n = static_cast<int32_t>(lights.size());
        for (int32_t i = 0; i < n; ++i) ZMakeLightRecord(*lights[size_t(i)], camera, records[size_t(i)]);
        options.lights = records.data();
        options.registeredLightCount = n;
        options.lightRecordCount = n;
    }

    // Clears to the background and sets GLM's matrices on the port.
    void Begin(ZTestPort& t, const glm::vec3& background = {0.0f, 0.0f, 0.0f}) {
        t.port.DisableScissorTest();
        glClearColor(background.x, background.y, background.z, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        t.port.EnableDepthTest();
        t.port.DisableLighting();
        t.port.DisableBackFaceCulling();
        t.port.MatrixModeProjection();
        t.port.LoadIdentity();
        const glm::mat4 p(Projection());
        t.port.MultMatrix(glm::value_ptr(p));
        t.port.MatrixModeModelView();
        t.port.LoadIdentity();
        const glm::mat4 v(View());
        t.port.MultMatrix(glm::value_ptr(v));
    }
    // The shape drawn through its shader in one pass.
    void DrawShape(ZTestPort& t) {
        shapePose.PushOnPort(t.port);
        shape.Draw(&options, &t.port);
        shapePose.PopFromPort(t.port);
        t.port.Finish();
    }

    // Window position of a mesh point.
    glm::dvec2 Project(const glm::dvec3& p) const {
        return glm::dvec2(glm::project(p, ModelView(), Projection(), glm::dvec4(0, 0, kSize, kSize)));
    }
    // Camera-space position of mesh vertex v.
    glm::dvec3 Eye(int32_t v) const {
        return glm::dvec3(ModelView() * glm::dvec4(G(mesh.GetVertexPosition(v)), 1.0));
    }
    // Camera-space unit normal of the triangle (a, b, c) of the mesh, by
    // the inverse transpose of the model-view.
    glm::dvec3 EyeNormal(int32_t a, int32_t b, int32_t c) const {
        const glm::dvec3 pa = G(mesh.GetVertexPosition(a)), pb = G(mesh.GetVertexPosition(b)),
                         pc = G(mesh.GetVertexPosition(c));
        const glm::dvec3 n = glm::cross(pb - pa, pc - pa);
        return glm::normalize(glm::transpose(glm::inverse(glm::dmat3(ModelView()))) * n);
    }
    // Whether a camera-space normal at camera-space point p faces away.
    bool FacesAway(const glm::dvec3& n, const glm::dvec3& p) const {
        return ortho ? n.z < 0.0 : glm::dot(n, p) > 0.0;
    }
    // The view-volume outcode of a camera-space point.
    int Outcode(const glm::dvec3& p) const {
        double hw, hh;
        if (ortho) {
            hh = camera.GetViewHeight() / 2.0;
            hw = hh;
        } else {
            hh = std::abs(p.z) * std::tan(double{camera.GetFieldOfView()} / 2.0);
            hw = hh;
        }
        int code = 0;
        if (p.z > -camera.GetNear()) code |= 1;
        if (p.z < -camera.GetFar()) code |= 2;
        if (p.x > hw) code |= 4;
        if (p.x < -hw) code |= 8;
        if (p.y > hh) code |= 16;
        if (p.y < -hh) code |= 32;
        return code;
    }

    // The brightness of a camera-space unit normal under the lights, in
    // double: each term within [0, 1], then the band-edge nudge and the
    // clamp below the ramp's last texel centre.
    double Brightness(const glm::dvec3& n) const {
        double m = 0.0;
        const glm::dmat3 view(View());
        for (size_t i = 0; i < lights.size(); ++i) {
            const glm::dvec3 towards = -glm::normalize(view * directions[i]);
            const double u = lights[i]->GetIntensity() * (glm::dot(n, towards) + 1.0) / 2.0;
            m += (1.0 - m) * std::clamp(u, 0.0, 1.0);
        }
        float t1 = 0.0f, t2 = 0.0f;
        material.GetToonRampRange(t1, t2);
        if (std::abs(m - t1) < 0.001)
            m = t1 - 0.001;
        else if (std::abs(m - t2) < 0.001)
            m = t2 - 0.001;
        return std::clamp(m, 0.0, 1.0 - 1.0 / 256.0);
    }
    // The ramp texel the brightness picks (nearest filtering).
    std::array<uint8_t, 3> Texel(double m) const {
        const auto i = static_cast<size_t>(std::clamp(static_cast<int>(std::floor(m * 128.0)), 0, 127));
        const uint8_t* t = material.GetToonRamp()->GetTexels() + 3 * i;
        return {t[0], t[1], t[2]};
    }
    // 0 shadow, 1 middle, 2 highlight.
    int Band(double m) const {
        float t1 = 0.0f, t2 = 0.0f;
        material.GetToonRampRange(t1, t2);
        return m < t1 ? 0 : (m < t2 ? 1 : 2);
    }

    glm::dvec3 eye{0.0};
    bool ortho = false;
    CZMeshSurface mesh;
    CZFullKS shapePose, cameraPose;
    CZShape shape;
    CZCamera camera;
    CZMaterial material;
    CZDrawContext options;
    std::vector<std::unique_ptr<CZFullKS>> lightPoses;
    std::vector<std::unique_ptr<CZDirectionalLight>> lights;
    std::vector<glm::dvec3> directions;
    std::array<CZLightRecord, kZMaxLightRecords> records{};
};

// The whole colour buffer, rows from the bottom.
inline std::vector<uint8_t> ReadImage(int32_t size = Scene::kSize) {
    std::vector<uint8_t> image(static_cast<size_t>(size) * size * 4);
    glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    return image;
}

inline const uint8_t* PixelOf(const std::vector<uint8_t>& image, int32_t x, int32_t y,
                              int32_t size = Scene::kSize) {
    return &image[(static_cast<size_t>(y) * size + x) * 4];
}

// n squares side by side over [-1, 1] x [-1, 1] in z = 0, facing +z: the
// borders are silhouettes, the n - 1 inner edges lie between two front
// faces.
inline void MakeSquares(CZMeshSurface& mesh, int32_t n) {
    std::vector<CZVector3> points;
    for (int32_t row = 0; row < 2; ++row)
        for (int32_t i = 0; i <= n; ++i)
            points.push_back({-1.0f + 2.0f * float(i) / float(n), row ? 1.0f : -1.0f, 0});
    CZGeometryLock lock(mesh, zgeom::kRebuild);
    mesh.InsertVertices(static_cast<int32_t>(points.size()), 0);
    for (size_t i = 0; i < points.size(); ++i) mesh.SetVertexPosition(static_cast<int32_t>(i), points[i]);
    mesh.AddQuads(n);
    for (int32_t i = 0; i < n; ++i) mesh.SetQuad(i, i, i + 1, n + 2 + i, n + 1 + i, false);
}

// The pixels of row y whose red channel is at least 128 (an outline drawn
// in white over a darker fill and background), as [first, last]; (-1, -1)
// when there is none in [x0, x1].
inline std::pair<int32_t, int32_t> BrightRun(const std::vector<uint8_t>& image, int32_t y, int32_t x0,
                                             int32_t x1) {
    int32_t first = -1, last = -1;
    for (int32_t x = x0; x <= x1; ++x)
        if (PixelOf(image, x, y)[0] >= 128 && PixelOf(image, x, y)[1] >= 128) {
            if (first < 0) first = x;
            last = x;
        }
    return {first, last};
}

}  // namespace ztoontest
