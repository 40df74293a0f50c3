#pragma once
// CZLinkedImageMap: an image map whose picture comes either from the stream
// or a file beside it, or, when linked, from a URL (images and movies). A
// linked map takes its file name from the URL's last part and carries no
// data part 2; its file name is writable only while not linked, its URL
// only while linked.
#include <cstdint>

#include "foundation/text/String.h"
#include "render/media/ImageMap.h"

class CZLinkedImageMap : public CZImageMap {
public:
    bool TestDataFlag(int32_t bit) const override {
        return CZImageMap::TestDataFlag(bit) && !(bit == 2 && m_linked);
    }

    bool IsLinked() const { return m_linked != 0; }
    const CZString& GetURL() const { return m_url; }
    // Plain setters (records, copies): they count a change and keep the
    // file name in step with a linked URL, but load nothing.
    void SetLinked(bool linked);
    void SetURL(const char* text);
    // Parameter setters: a new link or URL is another picture, loaded anew.
    void SetLinkedAndReload(bool linked);
    virtual void SetURLAndReload(const char* text);

    // Parameter accessors: the URL reads "" when empty and is written only
    // while linked.
    const char* GetURLParam() const { return m_url.GetText(); }
    void SetURLParam(const char* text) {
        if (m_linked) SetURLAndReload(text);
    }

protected:
    // The writability of the file name and URL parameters (urlParam): each
    // while the link says it names the picture.
    bool IsLinkParamWritable(CZParamID id, CZParamID urlParam) const {
        return (id == urlParam) == (m_linked != 0);
    }
    // What a change of link drops besides the loaded picture.
    virtual void OnLinkChanged() {}

    uint8_t m_linked = 0;
    CZString m_url;
};
