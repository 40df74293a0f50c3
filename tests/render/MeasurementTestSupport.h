#pragma once
// A print scene for the measurement viewer: a framework with a material,
// box shapes (macro objects when asked) and the view manager's measurement
// viewer; the print image read back as RGB rows.
#include "framework/hub/Framework.h"
#include "framework/managers/ViewMgr.h"
#include "geometry/primitives/MeshCube.h"
#include "render/media/ImageBuffer.h"
#include "render/viewers/MeasurementViewer.h"
#include "scene/materials/Material.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/ObjectServices.h"
#include "scene/objects/Shape.h"
#include "scene/stream/EntityFactory.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/render/PoseOracle.h"

#include <Eigen/Geometry>

#include <array>
#include <cmath>
#include <cstdlib>

namespace zmeasuretest {

// A macro-object info for the tests' macro objects (class id 51).
class ZMeasureTestInfo : public CZProperty, public IZMacroObjectInfo {
public:
    Z_DECLARE_CLASS_ID(51, CZProperty)
    void ClearSelectableObstacle() override {}
    void SetOwnerObject(CZObject*) override {}
    bool IsSelected() const override { return false; }
    bool IsObstacle() const override { return false; }
    int32_t GetMacroObjectId() const override { return id; }
    void SetMacroObjectId(int32_t value) override { id = value; }
    uint8_t GetFlags() const override { return 0; }
    void SetSelectable(bool) override {}
    void SetObstacle(bool) override {}
    const char* GetSnapTypesText() const override { return ""; }
    const char* GetTranslationModesText() const override { return ""; }
    const char* GetRotationModesText() const override { return ""; }
    void SetSnapTypes(const char*) override {}
    void SetTranslationModes(const char*) override {}
    void SetRotationModes(const char*) override {}
    int32_t NewSnapDescriptor(bool) override { return -1; }
    int32_t FillSnapDescriptor(int32_t, CZStringPtrFArray&) override { return -1; }
    void RemoveSnapDescriptor(int32_t) override {}
    int32_t id = -1;
};

const CZColor kBackgroundish{0.95f, 0.95f, 0.95f, 1.0f};
constexpr int kBackgroundByte = 242;  // 0.95 of 255

struct ZPrintScene {
    ZPrintScene() {
        b.fw.Lifecycle().GetFactory()->RegisterClass(
            CZEntityFactory::Family::Property, 4200, 51,
            [](uint16_t) -> CZEntity* { return new ZMeasureTestInfo; });
        material = dynamic_cast<CZMaterial*>(b.fw.Entities().CreateProperty(CZMaterial::kClassID));
        material->SetColor(CZMaterial::kMainColor, 0, CZColor{0.2f, 0.3f, 0.7f, 1.0f});
        b.fw.Lifecycle().AddPropertyToWorld(material, b.Index());
        viewer = mgr().GetMeasurementViewer();
    }
    ~ZPrintScene() { mgr().DestroyAuxViewers(); }
    CZViewMgr& mgr() { return *b.fw.GetViewMgr(); }

    CZFullKS* Pose(const CZVector3& at, const CZVector3& euler) {
        auto* pose = dynamic_cast<CZFullKS*>(b.fw.Entities().CreateProperty(CZFullKS::kClassID));
        SetPose(*pose, at, euler, {1.0f, 1.0f, 1.0f});
        b.fw.Lifecycle().AddPropertyToWorld(pose, b.Index());
        return pose;
    }
    // A box shape of that size under the pose, a child of the parent (the
    // world by default), a macro object when asked.
    CZShape* Box(const CZVector3& size, const CZVector3& at, const CZVector3& euler, bool macro,
                 CZCompositeObject* parent = nullptr) {
        CZEntity* cube = b.fw.Entities().CreateDataMap(CZMeshCube::kClassID);
        cube->SetFloat(zcubeparam::kSizeX, 0, size.x);
        cube->SetFloat(zcubeparam::kSizeY, 0, size.y);
        cube->SetFloat(zcubeparam::kSizeZ, 0, size.z);
        b.fw.Lifecycle().AddDataMapToWorld(cube, b.Index());
        auto* shape = dynamic_cast<CZShape*>(b.fw.Entities().CreateObject(CZShape::kClassID));
        shape->SetKS(Pose(at, euler));
        b.fw.Lifecycle().AddObject(shape, b.Index());
        (void)(parent ? static_cast<CZCompositeObject*>(parent) : b.world)
            ->AppendChild(shape);  // a fresh object under a fresh parent: never refused
        shape->SetGeometry(cube);
        shape->SetMaterial(material, false);
        if (macro) shape->SetHasMacroObjectInfo(true);
        return shape;
    }
    CZCompositeObject* Group(bool macro) {
        auto* group =
            dynamic_cast<CZCompositeObject*>(b.fw.Entities().CreateObject(CZCompositeObject::kClassID));
        group->SetKS(Pose({0, 0, 0}, {0, 0, 0}));
        b.fw.Lifecycle().AddObject(group, b.Index());
        (void)b.world->AppendChild(group);  // a fresh object under a fresh parent: never refused
        if (macro) group->SetHasMacroObjectInfo(true);
        return group;
    }

    ZBuiltFramework b;
    CZMaterial* material = nullptr;
    CZMeasurementViewer* viewer = nullptr;
};

// The print image: RGB, top row first.
struct ZPrint {
    int32_t w = 0, h = 0;
    const uint8_t* px = nullptr;
    std::array<int, 3> At(int x, int y) const {
        const uint8_t* p =
            px + (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3;
        return {p[0], p[1], p[2]};
    }
    bool IsBackground(int x, int y) const {
        const auto c = At(x, y);
        return std::abs(c[0] - kBackgroundByte) <= 6 && std::abs(c[1] - kBackgroundByte) <= 6 &&
               std::abs(c[2] - kBackgroundByte) <= 6;
    }
};

inline ZPrint Read(const CZImageBuffer& image) {
    return {image.GetWidth(), image.GetHeight(), image.GetPixels()};
}

inline bool IsPure(const std::array<int, 3>& c, int channel) {
    for (int i = 0; i < 3; ++i)
        if (i == channel ? c[i] < 200 : c[i] > 60) return false;
    return true;
}

// The image row of a pixel height measured from the image centre.
inline int RowOf(const ZPrint& p, double fromCentre) {
    return p.h - 1 - static_cast<int>(std::floor(p.h / 2.0 + fromCentre));
}

}  // namespace zmeasuretest
