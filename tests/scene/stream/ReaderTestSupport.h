#pragma once
// Doubles for the section reader's tests: data maps whose part records are
// small and hand-built, mesh surfaces of the classes the Substitution rules
// tell apart, a recorder of message boxes with a framework pool that can say
// whether frameworks exist, and a reader whose look-up state a test can set.
#include "foundation/runtime/FrameworkManager.h"
#include "foundation/streams/IStream.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/DataMap.h"
#include "platform/windows/MessageBoxService.h"
#include "scene/stream/ReaderZWS.h"
#include "tests/scene/stream/StreamFixtureWriter.h"

#include <cstdint>
#include <string>
#include <vector>

// A data map whose part 2 record carries an int32 count and that many floats.
// It remembers the phase, version and header variant of the stream it read
// from, and what it last took its content from.
class ZTestDataMap : public CZDataMap {
public:
    Z_DECLARE_CLASS_ID(9401, CZDataMap)
    static constexpr uint16_t kTag = 940;

    ZTestDataMap() { SetDataFlags(kHasMainRecord | kHasPart2); }
    explicit ZTestDataMap(const char* name) : ZTestDataMap() { SetName(name); }

    uint16_t GetRecordTag() const override { return kTag; }
    uint16_t GetRecordEndTag() const override { return kTag + 1; }
    bool MayReplaceInPlace() const override { return inPlace; }
    void UpdateFrom(const CZEntity& other) override {
        updatedFrom = &other;
        if (const auto* map = dynamic_cast<const ZTestDataMap*>(&other)) values = map->values;
    }
    int32_t ReadPartData(CZIStream& stream, int32_t part, float, float) override {
        partsRead.push_back(part);
        phase = stream.GetPhase();
        variant = stream.GetHeaderVariant();
        build = stream.GetBuild();
        int32_t n = 0;
        int32_t r = stream.ReadLong(n);
        if (r < 0) return r;
        if (n < 0 || int64_t{n} * 4 > stream.BytesRemaining()) return -4;
        values.assign(static_cast<size_t>(n), 0.0f);
        for (float& v : values)
            if (r >= 0) r = stream.ReadFloat(v);
        return r;
    }

    bool inPlace = true;
    std::vector<float> values;
    std::vector<int32_t> partsRead;
    int32_t phase = -1, build = -1;
    uint8_t variant = 0xFF;
    const CZEntity* updatedFrom = nullptr;
};

// The same double under another class id.
class ZOtherTestDataMap : public ZTestDataMap {
public:
    Z_DECLARE_CLASS_ID(9402, ZTestDataMap)
    using ZTestDataMap::ZTestDataMap;
};

// The same double answering as a geometry (class id 22).
class ZTestGeometryMap : public ZTestDataMap {
public:
    using ZTestDataMap::ZTestDataMap;
    bool IsKindOf(int32_t id) const override { return id == 22 || ZTestDataMap::IsKindOf(id); }
};

// Mesh surfaces of other classes: a generated primitive (a cube, class 26)
// that builds eight vertices when regenerated, and an extrusion (class 33).
class ZTestCubeMesh : public CZMeshSurface {
public:
    Z_DECLARE_CLASS_ID(26, CZMeshSurface)
    bool IsProcedural() const override { return true; }
    void RegeneratePrimitive() override {
        ClearGeometry();
        InsertVertices(8, 0);
    }
};
class ZTestExtrusionMesh : public CZMeshSurface {
public:
    Z_DECLARE_CLASS_ID(33, CZMeshSurface)
};

// A part 2 record of ZTestDataMap: begin tag, count, floats, end tag.
inline zfixture::ZRecordBytes ZTestMapPart(std::initializer_list<float> values) {
    zfixture::ZRecordBytes b;
    b.U16(ZTestDataMap::kTag).I32(static_cast<int32_t>(values.size()));
    for (float v : values) b.F32(v);
    return b.U16(ZTestDataMap::kTag + 1);
}

// Records every message box and answers OK; installs a framework pool that
// says whether frameworks exist. Both are restored when it goes.
class ZMessageRecorder : public IZFrameworkMgr {
public:
    struct Box {
        std::string text, title;
        uint32_t flags;
        std::string timerAtBox;  // the framework's timer journal when the box showed
    };
    explicit ZMessageRecorder(const std::string* timerJournal = nullptr)
        : m_timer(timerJournal), m_previousManager(ZGetFrameworkManager()) {
        ZSetMessageBoxHandler(&ZMessageRecorder::Handle, this);
        ZSetFrameworkManager(this);
    }
    // The process's own pool (when one registered itself) comes back.
    ~ZMessageRecorder() override {
        ZSetMessageBoxHandler(nullptr, nullptr);
        ZSetFrameworkManager(m_previousManager);
    }
    void PauseAll() override {}
    void ResumeAll() override {}
    bool HasFrameworks() const override { return hasFrameworks; }

    bool hasFrameworks = true;
    std::vector<Box> boxes;

private:
    static int32_t Handle(void* context, const char* text, const char* title, uint32_t flags) {
        auto* self = static_cast<ZMessageRecorder*>(context);
        self->boxes.push_back({text, title, flags, self->m_timer ? *self->m_timer : std::string()});
        return zmb::kIdOk;
    }
    const std::string* m_timer;
    IZFrameworkMgr* m_previousManager;
};

// A reader whose look-up state (normally built by the universe section) a
// test can set.
class ZReaderProbe : public CZReaderZWS {
public:
    void SetIndexState(int32_t offset, std::vector<int32_t> indexMap,
                       std::vector<int32_t> substitution = {}) {
        m_dataMapIndexOffset = offset;
        m_dataMapIndexMap = std::move(indexMap);
        m_substitutionMap = std::move(substitution);
    }
};
