#include "scene/stream/ReaderZWS.h"

#include "foundation/runtime/ClassIds.h"
#include "foundation/runtime/FrameworkManager.h"
#include "foundation/runtime/MessageBox.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/ZlibInflate.h"
#include "scene/entity/EntityCast.h"
#include "scene/entity/IOEntity.h"
#include "scene/objects/ShapeGeometry.h"
#include "scene/processing/Processor.h"
#include "scene/stream/InterfacePersister.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Class ids the reader tests.
constexpr int32_t kDataMapClassID = zcid::kDataMap;
constexpr int32_t kGeometryClassID = zcid::kGeometry;
constexpr int32_t kMeshSurfaceClassID = zcid::kMeshSurface;
constexpr int32_t kRevolutionClassID = zcid::kMeshRevolution;
constexpr int32_t kExtrusionClassID = zcid::kMeshExtrusion;
constexpr int32_t kGeometryGeneratorClassID = zcid::kGeometryGenerator;
// The category of data maps in a stream entity address.
constexpr uint32_t kDataMapCategory = 3;

uint32_t AddressCategory(uint32_t address) {
    return (address >> 16) & 0xF;
}
int32_t AddressIndex(uint32_t address) {
    return static_cast<int32_t>(address & 0xFFFF);
}

// Every processor that reads or writes the entity runs again.
void MarkAttachedProcessorsDirty(CZEntity& entity) {
    // A geometry is an IOEntity (the one class answering its kind): no
    // cast that searches the class tree, and nothing to do for one that no
    // processor reads or writes (every geometry of a stream being loaded).
    if (!entity.IsKindOf(CZIOEntity::kClassID)) return;
    auto* io = static_cast<CZIOEntity*>(&entity);
    if (!io->HasAttachedLists()) return;
    for (const CZIOEntityPtrFArray* list : {&io->GetOutputProcessors(), &io->GetInputProcessors()}) {
        for (int32_t i = 0; i < list->GetCount(); ++i) {
            CZIOEntity* item = list->GetAt(i);
            if (item && item->IsKindOf(CZProcessor::kClassID))
                static_cast<CZProcessor*>(item)->SetDirty(true);
        }
    }
}

bool HasNonEmptyExposedName(const CZEntity& entity) {
    return entity.IsExposedByName() && entity.GetName().GetLength() > 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sections

int32_t CZReaderZWS::PrepareSectionBytes(const CZSectionEntry& entry, std::vector<uint8_t>& stored,
                                         ZBulkBytes& inflated, const uint8_t*& data, size_t& size) const {
    // Never look past what arrived, nor past what the table says is stored.
    const size_t available = std::min(stored.size(), static_cast<size_t>(std::max(entry.storedSize, 0)));
    if (entry.uncompressedSize < 0) return zr::kFail;
    const auto uncompressed = static_cast<size_t>(entry.uncompressedSize);
    if (!entry.IsCompressed()) {
        // A raw section is read from its stored bytes only.
        data = stored.data();
        size = std::min(available, uncompressed);
        return zr::kOk;
    }

    // A size that no inflation of the stored bytes can reach is refused
    // before anything is allocated.
    const int64_t limit = std::min<int64_t>(
        kMaxSectionBytes, static_cast<int64_t>(available) * kMaxInflateRatio + kInflateSlack);
    if (static_cast<int64_t>(uncompressed) > limit) {
        std::vector<uint8_t>().swap(stored);
        return zr::kFail;
    }
    // The block is not zero-filled: inflation writes every byte of it, and
    // nothing of it is read when inflation fails.
    inflated = ZBulkBytes(std::max<size_t>(uncompressed, 1));
    const bool ok = ZInflateZlibStream(stored.data(), available, inflated.data(), uncompressed);
    std::vector<uint8_t>().swap(stored);
    if (!ok) return zr::kFail;
    data = inflated.data();
    size = uncompressed;
    return zr::kOk;
}

int32_t CZReaderZWS::ReadSection(int32_t section, std::vector<uint8_t>& storedBytes, IZFramework* framework,
                                 uint8_t headerVariant, IZDownloadRequester* requester) {
    // The call owns the bytes from here on; they go when it returns.
    std::vector<uint8_t> stored;
    stored.swap(storedBytes);
    const CZSectionEntry* entry = GetSection(section);
    if (!entry) return zr::kFail;

    ZBulkBytes inflated;
    const uint8_t* data = nullptr;
    size_t size = 0;
    int32_t result = PrepareSectionBytes(*entry, stored, inflated, data, size);
    if (result != zr::kOk) return result;

    CZIMemoryStream stream(data, size);
    // The inflated block is read once, front to back, and freed with the
    // call: large blocks decoded out of it (a mesh's vertices and corners)
    // give its pages back as they go.
    stream.AllowPageRelease(data == inflated.data());
    stream.SetVersion(static_cast<int16_t>(m_version[0]), static_cast<int16_t>(m_version[1]),
                      static_cast<int16_t>(m_version[2]), static_cast<int16_t>(m_version[3]));
    stream.SetPhase(2);
    stream.SetHeaderVariant(headerVariant);
    if (entry->kind == 1) {
        result = ReadUniverseSection(stream, framework, requester);
    } else {
        result = ReadProgressiveSection(stream, entry->kind, framework);
    }
    stream.Close();
    return result;
}

int32_t CZReaderZWS::ReadUniverseSection(CZIStream& stream, IZFramework* framework,
                                         IZDownloadRequester* requester) {
    CZUniverse* universe = framework ? framework->Entities().GetUniverse() : nullptr;
    CZInterfacePersister* persister = framework ? framework->Entities().GetPersister() : nullptr;
    if (!universe || !persister) return zr::kFail;
    if (CZWorld* current = universe->GetCurrentWorld())
        m_dataMapIndexOffset = current->GetDataMaps().GetCount();

    switch (m_downloadMode) {
        case kModeReplace: {
            const int32_t result = persister->ReadUniverseReplace(stream);
            persister->ClearAll();
            return result;
        }
        case kModeMerge:
            return persister->ReadUniverseMerge(stream, false, m_dataMapIndexMap);
        case kModeSubstitution: {
            const int32_t result = persister->ReadUniverseSubstitution(stream, m_dataMapIndexMap);
            if (result < 0) return result;
            CheckSubstitutedNames(framework, universe->GetCurrentWorld());
            return result;
        }
        case kModeMergeAndConnect:
            return persister->ReadUniverseMerge(stream, true, m_dataMapIndexMap);
        case kModeAttach:
            return persister->ReadUniverseAttach(stream, requester, m_dataMapIndexMap);
        default:
            // No mode of ours: nothing of the section is read.
            return zr::kOk;
    }
}

// ---------------------------------------------------------------------------
// Progressive sections

CZEntity* CZReaderZWS::LookupReplace(CZWorld* world, uint32_t address) const {
    if (!world || AddressCategory(address) != kDataMapCategory) return nullptr;
    return world->GetDataMaps().GetAt(AddressIndex(address));
}

CZEntity* CZReaderZWS::LookupSubstitution(CZWorld* world, uint32_t address) const {
    if (!world || AddressCategory(address) != kDataMapCategory) return nullptr;
    const int32_t index = AddressIndex(address);
    if (index >= static_cast<int32_t>(m_dataMapIndexMap.size())) return nullptr;
    const int32_t j = m_dataMapIndexMap[static_cast<size_t>(index)];
    if (j < 0 || j >= static_cast<int32_t>(m_substitutionMap.size())) return nullptr;
    const int32_t k = m_substitutionMap[static_cast<size_t>(j)];
    return world->GetDataMaps().GetAt(k);
}

CZEntity* CZReaderZWS::LookupMerged(CZWorld* world, uint32_t address) const {
    if (!world || AddressCategory(address) != kDataMapCategory) return nullptr;
    const int32_t index = AddressIndex(address);
    if (index >= static_cast<int32_t>(m_dataMapIndexMap.size())) return nullptr;
    const int32_t j = m_dataMapIndexMap[static_cast<size_t>(index)];
    if (j < 0) return nullptr;
    const int64_t at = int64_t{j} + m_dataMapIndexOffset;
    if (at < 0 || at >= world->GetDataMaps().GetCount()) return nullptr;
    return world->GetDataMaps().GetAt(static_cast<int32_t>(at));
}

CZEntity* CZReaderZWS::LookupByMode(CZWorld* world, uint32_t address) const {
    switch (m_downloadMode) {
        case kModeReplace:
            return LookupReplace(world, address);
        case kModeSubstitution:
            return LookupSubstitution(world, address);
        case kModeMerge:
        case kModeMergeAndConnect:
        case kModeAttach:
            return LookupMerged(world, address);
        default:
            return nullptr;  // no mode of ours: the item is skipped
    }
}

int32_t CZReaderZWS::ReadProgressiveSection(CZIStream& stream, int32_t kind, IZFramework* framework) {
    const bool withLengths = stream.IsVersionAbove(1, 5, 115);
    CZUniverse* universe = framework ? framework->Entities().GetUniverse() : nullptr;
    CZWorld* world = universe ? universe->GetCurrentWorld() : nullptr;

    int32_t count = 0;
    int32_t result = stream.ReadLong(count);
    if (result < 0) return result;
    for (int32_t i = 0; i < count; ++i) {
        int32_t address = 0;
        result = stream.ReadLong(address);
        if (result < 0) return result;
        int32_t length = 0;
        int64_t itemStart = 0;
        if (withLengths) {
            result = stream.ReadLong(length);
            if (result < 0) return result;
            itemStart = stream.Tell();
        }

        if (CZEntity* map = LookupByMode(world, static_cast<uint32_t>(address))) {
            if (!map->IsKindOf(kDataMapClassID)) return zr::kFail;
            result = map->ReadRecordPart(stream, kind, 0.0f, 0.0f);
            if (result < 0) return result;
            if (result != zr::kNotHandled) {
                if (map->IsKindOf(kGeometryClassID)) MarkAttachedProcessorsDirty(*map);
                continue;
            }
            // The data map has no such part and read nothing: the item's
            // bytes are skipped like those of a data map that was not kept,
            // so that the next item is read from its own start.
        }
        if (!withLengths) return zr::kFail;
        // A negative length would step back and could loop for ever.
        if (length < 0 || stream.Seek(itemStart + length) < 0) return zr::kReadFail;
    }
    return zr::kOk;
}

// ---------------------------------------------------------------------------
// Substitution

void CZReaderZWS::ShowSubstitutionMessage(IZFramework* framework, const char* text) {
    IZFrameworkMgr* manager = ZGetFrameworkManager();
    if (!manager || !manager->HasFrameworks()) return;
    if (framework) framework->Scheduler().PauseTimer();
    ZShowMessage(kMessageInformation, text, kSubstitutionTitle);
    if (framework) framework->Scheduler().ResumeTimer();
}

bool CZReaderZWS::CheckSubstitutedNames(IZFramework* framework, CZWorld* world) {
    const int32_t total = world ? world->GetDataMaps().GetCount() : 0;
    const int32_t offset = std::clamp(m_dataMapIndexOffset, 0, total);
    const CZEntityPtrFArray* maps = world ? &world->GetDataMaps() : nullptr;

    m_substitutionMap.assign(static_cast<size_t>(total - offset), 0);
    int32_t mismatches = 0;
    bool anyMatched = false;
    for (int32_t i = offset; i < total; ++i) {
        int32_t& entry = m_substitutionMap[static_cast<size_t>(i - offset)];
        entry = i;
        CZEntity* incoming = maps->GetAt(i);
        if (!incoming || !HasNonEmptyExposedName(*incoming)) continue;
        for (int32_t j = 0; j < offset; ++j) {
            CZEntity* old = maps->GetAt(j);
            if (!old || !HasNonEmptyExposedName(*old)) continue;
            if (std::strcmp(old->GetNameText(), incoming->GetNameText()) != 0) continue;

            const bool inPlace = incoming->MayReplaceInPlace();
            if (inPlace && incoming->GetClassID() == old->GetClassID()) {
                entry = j;
                anyMatched = true;
                old->UpdateFrom(*incoming);
            } else if (inPlace && incoming->IsKindOf(kMeshSurfaceClassID) &&
                       old->IsKindOf(kMeshSurfaceClassID)) {
                // A generated mesh stops being generated: its generator must
                // not overwrite the content it takes over.
                if (old->IsKindOf(kExtrusionClassID) || old->IsKindOf(kRevolutionClassID)) {
                    auto* io = dynamic_cast<CZIOEntity*>(old);
                    if (CZProcessor* generator =
                            io ? io->GetOutputProcessor(kGeometryGeneratorClassID, zparam::kNone) : nullptr) {
                        if (framework) framework->Scheduler().DisableProcessor(generator);
                    }
                }
                entry = j;
                anyMatched = true;
                if (auto* geometry = dynamic_cast<IZShapeGeometry*>(incoming))
                    geometry->RegenerateFromParameters();
                old->UpdateFrom(*incoming);
            } else {
                if (++mismatches == 1) {
                    const std::string text = std::string(incoming->GetNameText()) + kMismatchText;
                    ShowSubstitutionMessage(framework, text.c_str());
                }
            }
        }
    }

    if (mismatches > 1) {
        char count[16];
        std::snprintf(count, sizeof count, "%d", mismatches - 1);
        const std::string text = std::string(count) + kMoreMismatchesText;
        ShowSubstitutionMessage(framework, text.c_str());
    }
    if (anyMatched) return true;
    ShowSubstitutionMessage(framework, kNoMatchText);
    return false;
}
