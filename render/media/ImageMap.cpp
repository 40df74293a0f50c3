/*
 * Keeps an image map's file name and its texture slots, and moves the name to and from the stream.
 * Slots are told apart by hardware or shared, mipmapped or not, and cube or not, with -1 marking
 * an empty one. Changes are reported through CountChange, and releasing a texture queues its
 * deletion with the framework's view.
 */
#include "render/media/ImageMap.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/FilePath.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/materials/Material.h"
#include "scene/services/ViewServices.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/FrameworkInterface.h"

#include <string_view>

void CZImageMap::SetFileName(const char* text) {
    const char* current = m_fileName.GetText();
    // Null and "" count as the same name, and setting the name already held does not count as a
    // change.
    if (std::string_view(text ? text : "") == std::string_view(current ? current : "")) return;
    m_fileName.AssignCStr(text);
    CountChange();
}

void CZImageMap::SetFileNameAndReload(const char* text) {
    // The unload and the reload mark below happen even when the name is unchanged, so passing the
    // same name again forces a reload.
    SetFileName(text);
    Unload();
    SetReloadDue(true);
}

bool CZImageMap::HoldsTextures(bool hardware) const {
    for (bool cube : {false, true})
        for (bool mipmapped : {false, true})
            if (GetTextureId(hardware, mipmapped, cube) != -1) return true;
    return false;
}

void CZImageMap::Unload() {
    // Each release method is virtual and runs only when its own group holds a texture.
    if (HoldsTextures(true)) ReleaseTextures();
    if (HoldsTextures(false)) ReleaseSharedTextures();
}

void CZImageMap::ReleaseTextures() {
    IZFramework* framework = GetFramework();
    for (bool cube : {false, true}) {
        for (bool mipmapped : {false, true}) {
            const int32_t id = GetTextureId(true, mipmapped, cube);
            if (id == -1) continue;
            if (framework) framework->View().QueueTextureDeletion(id);
            // Emptying the slot keeps a second call from queuing the same texture twice; it
            // happens without a framework too.
            SetTextureId(true, mipmapped, -1, cube);
        }
    }
}

void CZImageMap::ReleaseSharedTextures() {
    IZFramework* framework = GetFramework();
    for (bool cube : {false, true}) {
        for (bool mipmapped : {false, true}) {
            const int32_t id = GetTextureId(false, mipmapped, cube);
            if (id == -1) continue;
            if (framework) framework->View().QueueSharedTextureDeletion(id);
            SetTextureId(false, mipmapped, -1, cube);
        }
    }
}

void CZImageMap::Reset() {
    // Runs from the end because removing an owner shifts those after it. Owners that are not
    // materials stay in the list.
    for (int32_t i = GetOwnerCount() - 1; i >= 0; --i) {
        CZEntity* owner = GetOwnerAt(i);
        if (owner && owner->IsKindOf(zcid::kMaterial)) {
            if (CZMaterial* material = owner->AsMaterial()) material->DropImageReference(this, true);
            RemoveOwnerAt(i);
        }
    }
    m_fileName.AssignCStr(nullptr);
    CZDataMap::Reset();
    CountChange();
}

int32_t CZImageMap::WriteData(CZOStream& stream) {
    int32_t result = CZDataMap::WriteData(stream);
    if (result < 0) return result;
    return stream.WriteString(m_fileName.GetText());
}

int32_t CZImageMap::ReadData(CZIStream& stream) {
    // Counted before reading, so a failed read or the early return for old streams still registers
    // as a change.
    CountChange();
    int32_t result = CZDataMap::ReadData(stream);
    if (result < 0) return result;
    // Streams up to this version carry no name at this point; reading one would consume bytes that
    // belong to the next field.
    if (stream.IsVersionAtMost(1, 5, 115)) return zr::kOk;
    const char* text = nullptr;
    int32_t length = 0;
    result = stream.ReadString(text, length);
    if (result < 0) return result;
    // Only the last path element: a stream names its images, it does not
    // say where they lie.
    CZString name;
    ZGetFileName(text, name);
    SetFileName(name.GetText());
    return zr::kOk;
}
