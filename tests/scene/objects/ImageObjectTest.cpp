/*
 * Checks an image object from stream to screen: reading and writing its fields and references,
 * placing its pose for a camera, and drawing. ZView wires camera, port, picture and object to one
 * framework, so a test can change a single part and then call DrawForCamera and Draw.
 * DrawForCamera settles the pose, the depth and the screen place; Draw prepares the picture and
 * hands it a position. Picture, port and camera record what reaches them, and the tests read those
 * records to tell an object that drew nothing from one that drew in the wrong place.
 */
#include "scene/objects/ImageObject.h"

#include "scene/objects/FullKS.h"
#include "scene/world/DrawContext.h"
#include "tests/scene/ObjectTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace image_object_test {

// An image (class id 127, an image map) that an image object can show: its
// pixel size and a record of the preparations and pixel draws.
class CZTestPicture : public CZTestImage, public IZPictureImage {
public:
    void PreparePicture() override { ++picturePrepared; }
    int32_t GetPixelWidth() const override { return pixelWidth; }
    int32_t GetPixelHeight() const override { return pixelHeight; }
    void DrawPixels(IZGraphPort&, float x, float y, float z) override { drawn.push_back(CZVector3{x, y, z}); }
    int32_t pixelWidth = 64;
    int32_t pixelHeight = 32;
    int picturePrepared = 0;
    std::vector<CZVector3> drawn;
};

bool Finite(const CZVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A view: the camera at its pose (eye at the origin looking along -z unless
// moved), a port of 640 x 480, a picture, and an image object with its pose
// in a framework that answers the camera and port as the view's.
struct ZView {
    // The same camera answers as the view's and as the secondary one, so a test that wants no
    // camera has to clear both.
    ZView() {
        camera.SetKS(&cameraPose);
        camera.SetWorldIndex(1);
        fw.fake.viewCamera = fw.fake.secondaryCamera = &camera;
        fw.fake.viewPort = &port;
        object.SetFramework(&fw);
        object.SetKS(&pose);
        object.SetImage(&picture);
    }
    // Reset runs while pose, picture and framework are still alive, so the owner entries the
    // object made are removed from living entities.
    ~ZView() {
        object.Reset();
        camera.Reset();
    }
    ZFakeRoleFramework<ZFakeViewServices> fw;
    CZFullKS cameraPose;
    CZTestPictureCamera camera;
    CZRecordingPort port;
    CZTestPicture picture;
    CZFullKS pose;
    CZImageObject object;
    CZDrawContext context;
};

TEST(ImageObject, RecordsOfEachVersionReadIntoTheirFields) {
    struct Row {
        int16_t major, minor, build;
        ZBytes object;  // the object fields of that version
        ZBytes own;     // the image object's fields
        bool anchored, keepDepth;
        float depth;
        CZVector2 screen;
        int32_t horizontal, vertical;
    };
    // In the rows up to 3.0.29 the first own byte is one boolean that sets both anchored and keep
    // depth; from 3.0.30 it holds bits, bit 0 for anchored and bit 1 for keep depth. So the value
    // 1 gives true and true in the first row, but true and false in the 3.0.30 row. Depth, screen
    // x and y, then horizontal and vertical alignment follow in the same order in all rows.
    const Row rows[] = {
        // One boolean, anchored; keep depth takes its value.
        {1,
         0,
         800,
         ZBytes().U8(0).U8(0).U8(0x01),
         ZBytes().U8(1).F32s({0.25f, 0.1f, 0.9f}).U8(1).U8(0),
         true,
         true,
         0.25f,
         {0.1f, 0.9f},
         1,
         0},
        // Alignments beyond 2 are clamped.
        {3,
         0,
         29,
         ZBytes().U8(0).U8(0).U8(0x01),
         ZBytes().U8(0).F32s({0.5f, 0.3f, 0.7f}).U8(3).U8(255),
         false,
         false,
         0.5f,
         {0.3f, 0.7f},
         2,
         2},
        {3,
         0,
         30,
         ZBytes().U8(0).U8(0).U8(0x01),
         ZBytes().U8(0x01).F32s({0.5f, 0.3f, 0.7f}).U8(0).U8(1),
         true,
         false,
         0.5f,
         {0.3f, 0.7f},
         0,
         1},
        // The current form: the name of an object exposed by name, the
        // object flags and transparency, then the image object's fields.
        {5,
         0,
         7,
         ZBytes().U8(0x01).Str("pic").U8(0).U8(0x33).F32(0.0f),
         ZBytes().U8(0x03).F32s({0.001f, 0.5f, 0.5f}).U8(2).U8(1),
         true,
         true,
         0.001f,
         {0.5f, 0.5f},
         2,
         1},
        {5,
         0,
         7,
         ZBytes().U8(0x01).Str("pic").U8(0).U8(0x33).F32(0.0f),
         ZBytes().U8(0x00).F32s({-0.2f, 0.0f, 1.0f}).U8(0).U8(2),
         false,
         false,
         -0.2f,
         {0.0f, 1.0f},
         0,
         2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.major << "." << row.minor << "." << row.build);
        ZBytes bytes = row.object;
        bytes.Append(row.own);
        ZVersionedInput input(bytes.b, row.major, row.minor, row.build);
        CZImageObject o;
        ASSERT_EQ(o.ReadData(input.in), 7);
        // A reader that took a field too few could still return 7, so the leftover count is what
        // proves the layout of that version.
        EXPECT_EQ(input.in.BytesRemaining(), 0);
        EXPECT_EQ(o.IsAnchored(), row.anchored);
        EXPECT_EQ(o.KeepsDepth(), row.keepDepth);
        EXPECT_EQ(o.GetDepth(), row.depth);
        EXPECT_EQ(o.GetScreenPosition(), row.screen);
        EXPECT_EQ(o.GetHorizontalAlignment(), row.horizontal);
        EXPECT_EQ(o.GetVerticalAlignment(), row.vertical);
        EXPECT_TRUE(o.AreBoundsStale());
        // Writing produces the current form, so an older record could not match its own bytes. The
        // 5.0.7 rows keep their alignments within 0 to 2, since a clamped value would not write
        // back as it was read.
        if (row.major == 5) {
            ZCurrentOutput out;
            ASSERT_EQ(o.WriteData(out.out), 7);
            EXPECT_EQ(out.out.Bytes(), bytes.b) << "the current form writes back byte for byte";
        }
    }
    // The record stops after the depth: object fields, the flags byte 0x01 and 0.5, with the
    // screen position missing.
    const Bytes truncated = ZBytes().U8(0).U8(0).U8(0x33).F32(0.0f).U8(0x01).F32(0.5f).b;
    ZVersionedInput input(truncated, 5, 0, 7);
    CZImageObject o;
    EXPECT_LT(o.ReadData(input.in), 0);
}

TEST(ImageObject, ReferencesAttachTheImageAndAReplacedImageIsLeft) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZFullKS pose;
    CZTestPicture first, second;
    CZMaterial notAnImage;
    // ReadRefs looks up the numbers of the record in this map. The pose and the first picture also
    // carry their own stream address, because WriteRefs has to turn the pointers back into 1 and
    // 2.
    fw.fake.entities = {{1, &pose}, {2, &first}, {3, &second}, {4, &notAnImage}};
    pose.SetStreamAddress(1);
    first.SetStreamAddress(2);
    const Bytes bytes = ZBytes().I32(1).I32(2).b;
    ZVersionedInput input(bytes, 5, 0, 7);
    CZImageObject o;
    o.SetFramework(&fw);
    ASSERT_EQ(o.ReadRefs(input.in), 7);
    EXPECT_EQ(o.GetImage(), &first);
    EXPECT_EQ(first.owners, std::vector<CZEntity*>{&o});
    ZCurrentOutput out;
    ASSERT_EQ(o.WriteRefs(out.out), 7);
    EXPECT_EQ(out.out.Bytes(), bytes);

    // Another image replaces it: the first keeps no entry for the object.
    o.SetImage(&second);
    EXPECT_TRUE(first.owners.empty());
    EXPECT_EQ(second.owners, std::vector<CZEntity*>{&o});
    o.SetImage(&second);
    EXPECT_EQ(second.owners.size(), 1u) << "the same image is not joined twice";
    o.SetImage(nullptr);
    EXPECT_EQ(o.GetImage(), &second) << "null changes nothing";
    const Bytes again = ZBytes().I32(1).I32(2).b;
    ZVersionedInput reread(again, 5, 0, 7);
    ASSERT_EQ(o.ReadRefs(reread.in), 7);
    EXPECT_TRUE(second.owners.empty()) << "a read reference replaces the image as well";
    EXPECT_EQ(first.owners, std::vector<CZEntity*>{&o});
    o.DetachImage();
    EXPECT_TRUE(first.owners.empty());
    EXPECT_EQ(o.GetImage(), nullptr);

    const Bytes wrong = ZBytes().I32(1).I32(4).b;
    ZVersionedInput bad(wrong, 5, 0, 7);
    EXPECT_EQ(o.ReadRefs(bad.in), -4) << "a material is no image map";
    o.SetImage(&second);
    // Reset has to give up image and pose together. Three reads named the same pose, so the count
    // of 0 also shows that repeated reads left no extra entry.
    o.Reset();
    EXPECT_TRUE(second.owners.empty());
    EXPECT_EQ(pose.GetOwnerCount(), 0);
}

TEST(ImageObject, PlacementForACameraInFrontOfTheEye) {
    ZView view;
    // A turned and shifted camera keeps world axes and camera axes apart, so a mix-up of the two
    // cannot pass by chance. The columns of r are the camera's right, up and backward axes in
    // world space.
    const Eigen::Matrix3f r = Eigen::AngleAxisf(0.3f, Eigen::Vector3f::UnitY()).toRotationMatrix();
    CZMatrix3 m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = r(i, j);
    CZOrientation turned;
    turned.SetMatrix(m);
    view.cameraPose.SetOrientation(turned);
    view.cameraPose.SetPositionXYZ(1.0f, 2.0f, 3.0f);
    const Eigen::Vector3f eye(1, 2, 3), x = r.col(0), y = r.col(1), z = r.col(2);

    // Pinned at (0.75, 0.25), depth 0.5, near 1, view height 2, aspect 1.5.
    view.object.SetVct2(CZImageObject::kScreenPosition, 0, CZVector2{0.75f, 0.25f});
    view.object.SetFloat(CZImageObject::kDepth, 0, 0.5f);
    view.object.SetLong(CZImageObject::kHorizontalAlignment, 0, 1);
    // A scale of 3 is set so that the expected 1 below has to come from DrawForCamera.
    view.pose.SetScaleXYZ(3.0f, 3.0f, 3.0f);
    view.object.DrawForCamera(&view.camera, &view.port);
    // Measured from the view centre: the near-plane view is 2 high and 1.5 x 2 = 3 wide, so screen
    // x 0.75 lies 0.25 x 3 = 0.75 to the right and screen y 0.25 lies 0.5 below. Depth 0.5 then
    // scales the ray by 1 + 0.5, which puts the pose 1.125 right, 0.75 down and 1.5 in front of
    // the eye.
    const Eigen::Vector3f offset = x * (0.25f * 1.5f * 2.0f) + y * (-0.25f * 2.0f);
    const Eigen::Vector3f pinned = eye + (offset - z * 1.0f) * 1.5f;
    const CZVector3 at = view.pose.GetPosition();
    EXPECT_NEAR(at.x, pinned.x(), 1e-5);
    EXPECT_NEAR(at.y, pinned.y(), 1e-5);
    EXPECT_NEAR(at.z, pinned.z(), 1e-5);
    EXPECT_EQ(view.pose.GetScale(), (CZVector3{1.0f, 1.0f, 1.0f}));
    EXPECT_TRUE(view.pose.GetOrientationRef().GetMatrix() == view.cameraPose.GetOrientationRef().GetMatrix());
    // Centred horizontally, above the anchor: 64 x 32 pixels at 1.5 x the
    // near-plane size of a pixel.
    const CZBox3D* box = view.object.GetLocalBBox();
    // The port's 640 pixels span 3 units, so half the image is 32 x 3 / 640 = 0.15, and times 1.5
    // it is 0.225. The full height is 32 x 2 / 480 x 1.5 = 0.2. The factor 1 + depth makes up for
    // the distance, so the image keeps its size in pixels.
    EXPECT_NEAR(box->min.x, -32.0f * 3.0f / 640.0f * 1.5f, 1e-6);
    EXPECT_NEAR(box->max.x, 32.0f * 3.0f / 640.0f * 1.5f, 1e-6);
    EXPECT_NEAR(box->min.y, 0.0f, 1e-6);
    EXPECT_NEAR(box->max.y, 32.0f * 2.0f / 480.0f * 1.5f, 1e-6);

    // Anchored at a point 5 in front, 0.5 to the right and 0.25 up.
    view.object.SetBool(CZImageObject::kAnchored, true);
    const Eigen::Vector3f anchor = eye - z * 5.0f + x * 0.5f + y * 0.25f;
    view.pose.SetPositionXYZ(anchor.x(), anchor.y(), anchor.z());
    view.object.DrawForCamera(&view.camera, &view.port);
    // Anchoring reverses the computation: the pose is the input, and depth and screen place are
    // the results. Distance 5 over near 1, less 1, gives depth 4. Brought to the near plane the
    // offsets are 0.5 / 5 = 0.1 and 0.25 / 5 = 0.05, which are divided by the view size of 3 and 2
    // and added to the centre 0.5.
    EXPECT_NEAR(view.object.GetAnchoredDepth(), 4.0f, 1e-5);
    EXPECT_NEAR(view.object.GetScreenPosition().x, 0.5f + 0.1f / 3.0f, 1e-6);
    EXPECT_NEAR(view.object.GetScreenPosition().y, 0.5f + 0.05f / 2.0f, 1e-6);

    view.object.Draw(&view.context, &view.port);
    EXPECT_EQ(view.picture.picturePrepared, 1);
    ASSERT_EQ(view.picture.drawn.size(), 1u);
    EXPECT_EQ(view.picture.drawn[0], (CZVector3{0.0f, 0.0f, 0.0f})) << "port centre at half depth, in NDC";
}

TEST(ImageObject, WithoutCameraImagePortOrPoseNothingIsDereferencedOrDrawn) {
    {
        ZView view;  // no camera anywhere
        view.fw.fake.viewCamera = view.fw.fake.secondaryCamera = nullptr;
        view.pose.SetPositionXYZ(1.0f, 2.0f, 3.0f);
        view.object.DrawForCamera(nullptr, &view.port);
        view.object.Draw(&view.context, &view.port);
        EXPECT_TRUE(view.object.GetLocalBBox()->IsEmpty());
        // With no place computed the sphere shrinks to a point: the pose's position with radius 0.
        const CZSphere* sphere = view.object.GetWorldBoundingSphere();
        EXPECT_EQ(sphere->centre, (CZVector3{1.0f, 2.0f, 3.0f}));
        EXPECT_EQ(sphere->radius, 0.0f);
        EXPECT_TRUE(view.picture.drawn.empty());
        EXPECT_TRUE(view.port.calls.empty());
    }
    {
        ZView view;  // no image
        view.object.DetachImage();
        view.object.DrawForCamera(&view.camera, &view.port);
        view.object.Draw(&view.context, &view.port);
        EXPECT_TRUE(view.object.GetLocalBBox()->IsEmpty());
        EXPECT_EQ(view.object.GetWorldBoundingSphere()->radius, 0.0f);
        EXPECT_TRUE(view.camera.projected.empty());
        EXPECT_TRUE(view.port.calls.empty());
    }
    {
        ZView view;  // a port of no size, and no port
        // The size of a pixel is the view width over the port width, so a width of 0 must not
        // reach the division. The finite pose shows that no infinity or NaN got into it.
        view.port.width = 0;
        view.object.DrawForCamera(&view.camera, &view.port);
        view.object.Draw(&view.context, &view.port);
        view.object.Draw(&view.context, nullptr);
        EXPECT_TRUE(view.object.GetLocalBBox()->IsEmpty());
        EXPECT_TRUE(view.picture.drawn.empty());
        EXPECT_TRUE(Finite(view.pose.GetPosition()));
    }
    {
        ZView view;  // a perspective camera with no near distance, pinned
        // Pinned placement starts from the near plane. With a near distance of 0 the pose must
        // stay finite, the box stays empty and the picture is not reached.
        view.camera.nearDistance = 0.0f;
        view.object.DrawForCamera(&view.camera, &view.port);
        EXPECT_TRUE(Finite(view.pose.GetPosition()));
        EXPECT_TRUE(view.object.GetLocalBBox()->IsEmpty());
        view.object.Draw(&view.context, &view.port);
        EXPECT_TRUE(view.picture.drawn.empty());
    }
    {
        ZView view;  // an object with no pose
        view.object.SetKS(nullptr);
        view.object.DrawForCamera(&view.camera, &view.port);
        view.object.Draw(&view.context, &view.port);
        EXPECT_TRUE(view.picture.drawn.empty());
    }
    {
        ZView view;  // a universe-level camera draws the axis cross only
        view.camera.SetWorldIndex(4093);
        view.object.DrawForCamera(&view.camera, &view.port);
        view.object.Draw(&view.context, &view.port);
        EXPECT_EQ(view.port.calls, std::vector<std::string>{"DrawAxisCross"});
        EXPECT_TRUE(view.picture.drawn.empty());
    }
    CZImageObject alone;  // no framework at all
    EXPECT_TRUE(alone.GetLocalBBox()->IsEmpty());
    // Both arguments are null here, so Draw has to return before it uses either.
    alone.Draw(nullptr, nullptr);
}

TEST(ImageObject, AnAnchorAtOrBehindTheEyeKeepsItsPlaceAndDrawsNothing) {
    for (bool orthographic : {false, true})
        for (float z : {0.0f, 0.5f, 5.0f}) {  // at the eye, behind it
            SCOPED_TRACE(testing::Message()
                         << (orthographic ? "orthographic" : "perspective") << ", anchor z " << z);
            ZView view;
            view.camera.orthographic = orthographic;
            view.object.SetVct2(CZImageObject::kScreenPosition, 0, CZVector2{0.2f, 0.3f});
            view.object.SetBool(CZImageObject::kAnchored, true);
            view.pose.SetPositionXYZ(0.25f, 0.5f, z);
            view.object.DrawForCamera(&view.camera, &view.port);
            EXPECT_TRUE(std::isfinite(view.object.GetAnchoredDepth()));
            const CZVector2 screen = view.object.GetScreenPosition();
            EXPECT_TRUE(std::isfinite(screen.x) && std::isfinite(screen.y));
            // Perspective divides by the distance ahead of the eye, which is 0 or negative for
            // these anchors, so there is no result to store. An orthographic view has no such
            // division; for it the test asks for finite values and no drawing.
            if (!orthographic) {
                EXPECT_EQ(screen, (CZVector2{0.2f, 0.3f}))
                    << "no place on the screen: the previous one stays";
                EXPECT_TRUE(view.object.GetLocalBBox()->IsEmpty());
                EXPECT_EQ(view.object.GetWorldBoundingSphere()->radius, 0.0f);
            }
            EXPECT_TRUE(Finite(view.object.GetWorldBoundingSphere()->centre));
            for (bool keepDepth : {false, true}) {
                view.object.SetBool(CZImageObject::kKeepDepth, keepDepth);
                // Keep depth and render mode are tried in all four combinations; none may reach
                // the picture, the port's quads or the camera's projection.
                for (int32_t mode : {0, 2}) {
                    view.context.renderMode = mode;
                    view.object.Draw(&view.context, &view.port);
                }
            }
            EXPECT_TRUE(view.picture.drawn.empty());
            EXPECT_TRUE(view.port.quads.empty()) << "not even in the picking pass";
            EXPECT_TRUE(view.camera.projected.empty());
        }
}

}  // namespace image_object_test
