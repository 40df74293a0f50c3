#pragma once
// CZLinkedImageMap: an image map whose picture comes either from the stream
// or a file beside it, or, when linked, from a URL (images and movies). A
// linked map takes its file name from the URL's last part and carries no
// data part 2; its file name is writable only while not linked, its URL
// only while linked.
#include "foundation/text/String.h"
#include "render/media/ImageMap.h"
#include "scene/entity/ParamTable.h"

#include <array>
#include <cstdint>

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

    // Parameter accessors: the file name and the URL read "" when empty;
    // the URL is written only while linked.
    const char* GetFileNameParam() const { return GetFileName().GetText(); }
    const char* GetURLParam() const { return m_url.GetText(); }
    void SetURLParam(const char* text) {
        if (m_linked) SetURLAndReload(text);
    }

    // The rows of the link flag and of the URL, at the ids the class that
    // lists them gives (an image's and a movie's differ). The URL row is
    // conditional like the file name row: the class's IsParamWritable
    // answers for both through IsSourceParamWritable.
    static constexpr std::array<CZParamRow, 2> LinkParamRows(CZParamID linkedParam, CZParamID urlParam) {
        using L = CZLinkedImageMap;
        return {
            ZParamAccess<&L::IsLinked, &L::SetLinkedAndReload>(linkedParam, zpf::kWritableAnimatable),
            ZParamAccess<&L::GetURLParam, &L::SetURLParam>(urlParam,
                                                           zpf::kWritableAnimatable | zpf::kConditional),
        };
    }

protected:
    // The writability of a parameter: the conditional ones, the file name
    // and the URL (urlParam), each while the link says it names the picture;
    // any other as the image map has it.
    bool IsSourceParamWritable(CZParamID id, CZParamID urlParam) const {
        const CZParamRow* row = FindParamRow(id);
        if (!row || !(row->flags & zpf::kConditional)) return CZImageMap::IsParamWritable(id);
        return (id == urlParam) == (m_linked != 0);
    }
    // What a change of link drops besides the loaded picture.
    virtual void OnLinkChanged() {}

    uint8_t m_linked = 0;
    CZString m_url;
};
