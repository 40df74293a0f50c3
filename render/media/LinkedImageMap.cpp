/*
 * Keeps a link flag and URL and, while linked, derives the media file name from the URL; the
 * reload variants also unload the picture and mark it due.
 */
#include "render/media/LinkedImageMap.h"

#include "foundation/streams/FilePath.h"

void CZLinkedImageMap::SetLinked(bool linked) {
    if ((m_linked != 0) == linked) return;
    CountChange();
    m_linked = linked ? 1 : 0;
    if (!linked) return;
    const char* url = m_url.GetText();
    SetFileName(url + ZFileNameOffset(url));
}

void CZLinkedImageMap::SetURL(const char* text) {
    if (ZSameText(text, m_url.GetText())) return;
    m_url.AssignCStr(text);
    CountChange();
    if (m_linked) {
        const char* url = m_url.GetText();
        SetFileName(url + ZFileNameOffset(url));
    }
}

void CZLinkedImageMap::SetLinkedAndReload(bool linked) {
    // Tested before SetLinked, which returns nothing, so an unchanged flag does not unload the
    // picture.
    if ((m_linked != 0) == linked) return;
    SetLinked(linked);
    OnLinkChanged();
    Unload();
    SetReloadDue(true);
}

void CZLinkedImageMap::SetURLAndReload(const char* text) {
    if (ZSameText(text, m_url.GetText())) return;
    SetURL(text);
    Unload();
    SetReloadDue(true);
}
