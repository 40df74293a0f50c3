/*
 * Keeps a text, font name, style, size and colour, and turns the first four into a bitmap that is
 * drawn in the colour. A setter that alters the picture drops the bitmap and marks a rebuild as
 * due; EnsureLoaded does the rebuild later, so drawing before it shows nothing. The font name and
 * the colour only count a change. Copying builds at once, while reading a record uses the same due
 * mark as the setters.
 */
#include "render/media/2DText.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "render/overlays/FontBitmap.h"
#include "render/ports/GraphPort3D.h"

#include <string>
#include <string_view>

CZ2DText::CZ2DText() = default;

// The bitmap goes with the text: one deleted without a reset still holds
// its rows.
CZ2DText::~CZ2DText() {
    ReleaseBitmap();
}

std::unique_ptr<CZFontBitmap> CZ2DText::NewFontBitmap() {
    return std::make_unique<CZFontBitmap>();
}

// ---------------------------------------------------------------------------
// Setters

void CZ2DText::PictureChanged() {
    // Callers store the new value first and then come here. The mark goes up after Unload, so the
    // next EnsureLoaded finds no bitmap and renders from the new values.
    Unload();
    CountChange();
    SetReloadDue(true);
}

int32_t CZ2DText::SetText(const char* text) {
    if (ZSameText(text, m_text.GetText())) return 0;
    // Null and an empty string are both stored as no text, so the field has one empty form.
    m_text.AssignCStr(text && *text ? text : nullptr);
    PictureChanged();
    return 1;
}

int32_t CZ2DText::SetSize(int32_t points) {
    if (points == m_size) return 0;
    m_size = points;
    PictureChanged();
    return 1;
}

int32_t CZ2DText::SetStyle(int32_t style) {
    if (style == m_style) return 0;
    m_style = style;
    PictureChanged();
    return 1;
}

void CZ2DText::SetFontName(const char* name) {
    if (ZSameText(name, m_fontName.GetText())) return;
    m_fontName.AssignCStr(name && *name ? name : nullptr);
    CountChange();
}

void CZ2DText::SetColor(const CZColor& color) {
    if (color.IsEqual(m_color)) return;
    m_color = color;
    CountChange();
}

const char* CZ2DText::GetTextParam() const {
    return m_text.GetText();
}

const char* CZ2DText::GetFontNameParam() const {
    return m_fontName.GetText();
}

// ---------------------------------------------------------------------------
// The bitmap

void CZ2DText::Build() {
    ReleaseBitmap();
    m_bitmap = NewFontBitmap();
    // A negative result drops the bitmap again, so one that exists after this stands for an
    // accepted render; the load state and the sizes rely on that by testing the pointer alone.
    if (m_bitmap->Render(m_fontName.GetText(), m_style, m_size, m_text.GetText()) < 0) ReleaseBitmap();
}

void CZ2DText::ReleaseBitmap() {
    if (!m_bitmap) return;
    m_bitmap->FreeBits();
    m_bitmap.reset();
}

void CZ2DText::CopyTextFrom(const CZ2DText* other) {
    // Copying from itself must stop here: the texts are emptied below before the other's are read,
    // so both would be lost.
    if (!other || other == this) return;
    CZImageMap::Unload();
    m_text.AssignCStr(nullptr);
    m_fontName.AssignCStr(nullptr);
    ReleaseBitmap();
    CopyFileName(*other);
    m_text.AssignCStr(other->m_text.GetText());
    m_fontName.AssignCStr(other->m_fontName.GetText());
    m_style = other->m_style;
    m_size = other->m_size;
    m_color = other->m_color;
    // Built straight away, without the due mark. Should a rebuild still be due, EnsureLoaded finds
    // this bitmap and only clears the mark.
    Build();
}

// ---------------------------------------------------------------------------
// The picture

int32_t CZ2DText::GetLoadState() const {
    if (IsReloadDue()) return 2;
    return m_bitmap ? 1 : 0;
}

void CZ2DText::EnsureLoaded() {
    if (!IsReloadDue()) return;
    if (!m_bitmap) Build();
    // Cleared even when Build was refused, so a size that cannot be rendered is tried once and not
    // at each draw; the next change of text, size or style sets the mark again.
    SetReloadDue(false);
}

int32_t CZ2DText::GetWidth() const {
    return m_bitmap ? m_bitmap->GetWidth() : 0;
}

int32_t CZ2DText::GetHeight() const {
    return m_bitmap ? m_bitmap->GetHeight() : 0;
}

int32_t CZ2DText::GetOriginY() const {
    return m_bitmap ? m_bitmap->GetYOrigin() : 0;
}

void CZ2DText::GetAverageColor(CZColor& out, bool) {
    // The flag to load first is ignored, since the colour does not depend on the bitmap.
    out = m_color;
}

void CZ2DText::SampleColor(double, double, bool, bool, bool, CZColor& outColor, bool& outHasAlpha) const {
    outColor = m_color;
    outHasAlpha = false;
}

bool CZ2DText::BindTexture(IZGraphPort&, int32_t) {
    return false;
}

void CZ2DText::UnbindTexture(IZGraphPort&) {}

void CZ2DText::ApplyColor(IZGraphPort3D& port) {
    const float rgba[4] = {m_color.r, m_color.g, m_color.b, m_color.a};
    port.SetColorV(rgba);
}

void CZ2DText::DrawRaster(CZDrawContext*, IZGraphPort3D& port, const CZVector3& position) {
    // An empty text has a bitmap without rows, so the pointer test alone is not enough. The colour
    // is not set here; DrawPixels runs ApplyColor first.
    if (!m_bitmap || !m_bitmap->HasBits()) return;
    port.DrawBitmap(m_bitmap->GetWidth(), m_bitmap->GetHeight(), 0, 0, m_bitmap->GetBitmap().bits.data(),
                    position);
}

void CZ2DText::DrawPixels(IZGraphPort& port, float x, float y, float z) {
    auto* port3d = dynamic_cast<IZGraphPort3D*>(&port);
    if (!port3d) return;
    ApplyColor(*port3d);
    DrawRaster(nullptr, *port3d, CZVector3{x, y, z});
}

void CZ2DText::Unload() {
    ReleaseBitmap();
    CZImageMap::Unload();
}

// ---------------------------------------------------------------------------
// Entity

void CZ2DText::Reset() {
    Unload();
    m_text.AssignCStr(nullptr);
    m_fontName.AssignCStr(nullptr);
    CZImageMap::Reset();
}

std::span<const CZParamRow> CZ2DText::OwnParamRows() {
    using zpf::kReadOnly, zpf::kWritable, zpf::kWritableAnimatable;
    using T = CZ2DText;
    // Static, because the returned span only points at the table.
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&T::GetTextParam, &T::SetTextParam>(kTextParam, kWritableAnimatable),
        ZParamAccess<&T::GetFontNameParam, &T::SetFontNameParam>(kFontNameParam, kReadOnly),
        ZParamAccess<&T::GetSize, &T::SetSizeParam>(kSizeParam, kWritable),
        ZParamAccess<&T::GetStyle, &T::SetStyleParam>(kStyleParam, kWritable),
        ZParamAccess<&T::GetColorParam, &T::SetColorParam>(kColorParam, kWritableAnimatable),
    };
    return kRows;
}

int32_t CZ2DText::WriteData(CZOStream& stream) {
    int32_t r = CZImageMap::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteString(m_text.GetText());
    if (r < 0) return r;
    r = stream.WriteString(m_fontName.GetText());
    if (r < 0) return r;
    // ReadData must pass the same bound, as the bound belongs to the compact form of the field.
    r = stream.WriteCompactLong(kMaxStyle, m_style);
    if (r < 0) return r;
    r = stream.WriteLong(m_size);
    if (r < 0) return r;
    return m_color.WriteToStream(stream);
}

int32_t CZ2DText::ReadData(CZIStream& stream) {
    int32_t r = CZImageMap::ReadData(stream);
    if (r < 0) return r;
    const char* text = nullptr;
    int32_t length = 0;
    // The stream's string buffer serves the next string too: the text is
    // taken before the font name is read.
    r = stream.ReadString(text, length);
    if (r < 0) return r;
    // A read that fails further down returns with the fields taken so far already replaced.
    SetText(text);
    r = stream.ReadString(text, length);
    if (r < 0) return r;
    SetFontName(text);
    int32_t style = 0, size = 0;
    r = stream.ReadCompactLong(kMaxStyle, style);
    if (r < 0) return r;
    r = stream.ReadLong(size);
    if (r < 0) return r;
    // A record read again over a shown text (a substituting download) with
    // the same text but another size or style must not keep the old picture.
    if (style != m_style || size != m_size) {
        // Style and size are stored directly below and not through their setters, so the drop and
        // the due mark are done here.
        CZ2DText::Unload();
        SetReloadDue(true);
    }
    m_style = style;
    m_size = size;
    return m_color.ReadFromStream(stream);
}
