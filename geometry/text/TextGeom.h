#pragma once
// CZTextGeom: a mesh whose faces spell one line of text.
//
// In mesh mode it builds, from the glyph outlines of an installed font
// (geometry/text/GlyphOutline.h), a flat front face per character in z = 0 and,
// when extruded, a back face at z = -extrusion depth and side walls; the
// baseline starts at the origin and runs along +x, one unit is the font's
// character height. The result is an ordinary mesh that shapes draw, light
// and pick. The outlines the mesh was built from are held, one per
// character, and may travel in the stream, so a stored text keeps its exact
// shape: outlines held from a stream or a copy build the mesh, and the font
// is asked only when none are held (setting the text, style or face name
// drops them).
//
// In bitmap mode it builds no mesh: it renders the text into a 1-bit bitmap
// and draws it at a point of the view (or over its owner object's projected
// position) as a 2D label.
//
// Parameters (10313000 block):
//   000 face name (string)       001 style (long, 0-3)       002 point size (long)
//   003 text (string)            004 bitmap mode (bool)      005 extruded (bool)
//   006 quality (float, 0-1)     007 follow object (bool)    008 depth z (float, [-0.99, 0.99])
//   009 screen position (Vct2)   010 extrusion depth (float) 011 store outlines (bool)
//   012 layer (long, 0-1)        013 bitmap colour (Color)   014 alignment (long, 0-2)
//
// Stream record (after the mesh's): face name (string), style (compact, max
// 4), point size (int32), text (string), flags (byte: bit 0 bitmap mode, bit
// 1 follow object, bit 2 extruded), quality as stored (float), depth z
// (float), extrusion depth (float, from 1.0.824), screen position (2
// floats), layer (compact, max 2) and colour (4 floats) from 1.0.835,
// alignment (compact, max 3) from 1.5.113, the outlines flag (byte, from
// 1.0.824) and, when it is set and the mesh's data does not travel in a
// part 2 record, int32 count and the outlines. Up to 1.0.823 the record
// opens with the surface level in place of the mesh record.
#include "foundation/math/Color.h"
#include "foundation/math/Vector2.h"
#include "foundation/runtime/ClassIds.h"
#include "foundation/text/String.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/text/GlyphOutline.h"
#include "platform/fonts/FontRaster.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ztextparam {
inline constexpr CZParamID kFaceName = 10313000;
inline constexpr CZParamID kStyle = 10313001;
inline constexpr CZParamID kPointSize = 10313002;
inline constexpr CZParamID kText = 10313003;
inline constexpr CZParamID kBitmapMode = 10313004;
inline constexpr CZParamID kExtruded = 10313005;
inline constexpr CZParamID kQuality = 10313006;
inline constexpr CZParamID kFollowObject = 10313007;
inline constexpr CZParamID kDepthZ = 10313008;
inline constexpr CZParamID kScreenPosition = 10313009;
inline constexpr CZParamID kExtrusionDepth = 10313010;
inline constexpr CZParamID kStoreOutlines = 10313011;
inline constexpr CZParamID kLayer = 10313012;
inline constexpr CZParamID kColor = 10313013;
inline constexpr CZParamID kAlignment = 10313014;
}  // namespace ztextparam

class CZTextGeom : public CZMeshSurface {
public:
    Z_DECLARE_CLASS_ID(zcid::kTextGeom, CZMeshSurface)
    Z_DECLARE_PARAMS(CZTextGeom, CZMeshSurface)

    // The character height in pixels at which outlines are read; they are
    // scaled by its inverse.
    static constexpr int32_t kOutlineHeight = 2048;
    // Bitmap text scales with the view relative to this view height.
    static constexpr float kReferenceViewHeight = 300.0f;

    CZTextGeom();
    ~CZTextGeom() override;

    uint16_t GetRecordTag() const override { return 20282; }
    uint16_t GetRecordEndTag() const override { return 20283; }

    // Quality q in [0, 1] as stored: (1 - q)² × 200 + 0.5, at least 0.5;
    // the stored value / 2048 is the flattening tolerance in text heights.
    static float EncodeQuality(float q);
    static float DecodeQuality(float stored);

    // --- CZEntity overrides
    void Reset() override;
    void CopyFrom(const CZEntity& other) override;
    void UpdateFrom(const CZEntity& other) override;
    void ResetCustomParams() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WritePartData(CZOStream& stream, int32_t part, float from, float to,
                                        uint8_t& flag) override;
    [[nodiscard]] int32_t ReadPartData(CZIStream& stream, int32_t part, float from, float to) override;

    // --- CZGeometry overrides
    // Mesh mode: the mesh's drawing. Bitmap mode: the label (see the .cpp).
    void Draw(const CZObject* shape, const CZDrawContext* context, IZGeometryPort& port) override;
    bool IsProcedural() const override { return !m_bitmapMode; }
    void UpdateBBox() override;
    // Drops the outlines and the bitmap, then the mesh.
    void ClearGeometry() override;
    // Builds the mesh from the outlines (mesh mode only).
    void RegeneratePrimitive() override;

    // --- State
    const CZString& GetFaceName() const { return m_faceName; }
    int32_t GetStyle() const { return m_style; }
    const CZString& GetText() const { return m_text; }
    bool IsBitmapMode() const { return m_bitmapMode; }
    bool IsExtruded() const { return m_extruded; }
    float GetStoredQuality() const { return m_quality; }
    float GetExtrusionDepth() const { return m_extrusionDepth; }
    bool GetStoreOutlines() const { return m_storeOutlines; }
    bool GetOutlinesWritten() const { return m_outlinesWritten; }
    int32_t GetOutlineCount() const { return static_cast<int32_t>(m_outlines.size()); }
    const CZGlyphOutline& GetOutline(int32_t i) const { return *m_outlines[static_cast<size_t>(i)]; }
    bool GetFollowObject() const { return m_followObject; }
    int32_t GetPointSize() const { return m_pointSize; }
    int32_t GetViewHeight() const { return m_viewHeight; }
    bool GetScaleWithView() const { return m_scaleWithView; }
    int32_t GetLayer() const { return m_layer; }
    float GetDepthZ() const { return m_depthZ; }
    const CZVector2& GetScreenPosition() const { return m_screenPosition; }
    const CZColor& GetTextColor() const { return m_color; }
    int32_t GetAlignment() const { return m_alignment; }
    // The rendered label, null when there is none.
    const ZTextBitmap* GetTextBitmap() const { return m_bitmap.get(); }

    // --- Parameter setters (the table's). A change of a generating
    // parameter in mesh mode rebuilds the mesh at the next reading lock; in
    // bitmap mode the style, point size and text render the label anew.
    // Another face name drops the held outlines.
    void SetFaceName(const char* name);
    void SetStyle(int32_t style);
    void SetPointSize(int32_t size);
    // Setting the text (even the same one) unfreezes a mesh.
    void SetText(const char* text);
    void SetBitmapMode(bool on) { m_bitmapMode = on; }
    void SetExtruded(bool on);
    // Quality in [0, 1], stored encoded.
    float GetQuality() const { return DecodeQuality(m_quality); }
    void SetQuality(float quality);
    void SetFollowObject(bool on);
    // Ignored outside [-0.99, 0.99].
    void SetDepthZ(float depth);
    void SetScreenPosition(const CZVector2& position);
    void SetExtrusionDepth(float depth);
    // Clamped to 0-1; sets the depth of the layer.
    void SetLayer(int32_t layer) { SetLayerValue(layer); }
    // Clamped to 0-2.
    void SetAlignment(int32_t alignment);

    // Bitmap mode: renders the text anew at the point size, scaled by the
    // view height / 300 when scale with view is set and the framework has a
    // view port; a failed render leaves no bitmap.
    void RebuildBitmap();
    // Bitmap mode: where the label starts, x and y in normalised device
    // coordinates (its owner's projection, or the screen position), shifted
    // left for centred and right alignment.
    CZVector2 GetBitmapPosition();

private:
    void DropOutlines() { m_outlines.clear(); }
    // Reads one outline per character from the font; nothing when the font
    // cannot be made.
    void FetchOutlines();
    void SetLayerValue(int32_t layer);
    // A change of a generating parameter, bracketed so that the next
    // reading lock rebuilds the mesh.
    template <typename Change>
    void ChangeParameters(Change&& change);
    [[nodiscard]] int32_t WriteOutlines(CZOStream& stream) const;
    [[nodiscard]] int32_t ReadOutlines(CZIStream& stream);

    CZString m_faceName;
    int32_t m_style = 0;
    CZString m_text;
    bool m_bitmapMode = false;
    bool m_extruded = false;
    float m_quality = 13.0f;  // the encoding of 0.75
    float m_extrusionDepth = 0.5f;
    bool m_storeOutlines = false;
    bool m_outlinesWritten = false;
    std::vector<std::unique_ptr<CZGlyphOutline>> m_outlines;
    bool m_followObject = true;
    int32_t m_pointSize = 8;
    int32_t m_viewHeight = 0;
    bool m_scaleWithView = true;
    int32_t m_layer = 0;
    float m_depthZ = -0.99f;
    CZVector2 m_screenPosition;
    CZColor m_color{1.0f, 1.0f, 1.0f, 1.0f};
    int32_t m_alignment = 0;
    std::unique_ptr<ZTextBitmap> m_bitmap;
};
