#pragma once
// CZWebMacroObjectCommands: the web-integration manager's handler of the
// "ZMeasurements_" names (the measurement print set-up and its image as
// base64 JPEG) and of the "ZMO" names (macro-object commands, properties of
// the form ZMO[id].Property and their queries).
//
// Macro objects are named by their id: their slot in the current world's
// macro-object id table. The commands reach the room planner through the
// framework: the selection object (IZSelectionInfoLink), the collision pass
// and the snap engine's services (CZFrameworkQueries), a grouped object's
// group constraint (IZGroupCnsOffsets). A command whose part is not there
// answers -1, as one without a selection object does. Every "ZMO" name and
// the print set-up answer -1 while there is no current world, and make
// nothing.
//
// Results: 7 success, -1 failure, 5555 nothing to do (an empty id list, or
// no sticky constraint made).
#include "foundation/text/String.h"
#include "framework/web/WebIntegrationMgr.h"

#include <cstdint>
#include <memory>
#include <string_view>

class CZFramework;
class CZObject;
class CZWorld;
class CZVector3;

class CZWebMacroObjectCommands final : public IZWebMeasurementCommands {
public:
    explicit CZWebMacroObjectCommands(CZWebIntegrationMgr& manager) : m_mgr(manager) {}
    ~CZWebMacroObjectCommands() override;
    CZWebMacroObjectCommands(const CZWebMacroObjectCommands&) = delete;
    CZWebMacroObjectCommands& operator=(const CZWebMacroObjectCommands&) = delete;

    // IZWebMeasurementCommands
    [[nodiscard]] int32_t SetMeasurement(const char* name, const char* value,
                                         CZFramework& framework) override {
        return SetMeasurementOption(name, value, framework);
    }
    [[nodiscard]] int32_t GetMeasurement(const char* name, const char*& data, int32_t& length,
                                         CZFramework& framework) override {
        return GetMeasurementValue(name, data, length, framework);
    }
    [[nodiscard]] int32_t SetMacroObject(const char* name, const char* value,
                                         CZFramework& framework) override {
        return RunMacroObjectCommand(name, value, framework);
    }
    [[nodiscard]] int32_t GetMacroObject(const char* name, CZString& answer,
                                         CZFramework& framework) override {
        return GetMacroObjectValue(name, answer, framework);
    }

    // SetWebParam names beginning with "ZMeasurements_".
    [[nodiscard]] int32_t SetMeasurementOption(const char* name, const char* value, CZFramework& framework);
    // "ZMeasurements_GetPrintImage": the base64 JPEG text of the measurement
    // view (CR LF after every 76 characters), held as the manager's image
    // answer until the next one or its reset.
    [[nodiscard]] int32_t GetMeasurementValue(const char* name, const char*& data, int32_t& length,
                                              CZFramework& framework);
    // SetWebParam names beginning with "ZMO".
    [[nodiscard]] int32_t RunMacroObjectCommand(const char* name, const char* value, CZFramework& framework);
    // GetWebParam names beginning with "ZMO": the answer text.
    [[nodiscard]] int32_t GetMacroObjectValue(const char* name, CZString& answer, CZFramework& framework);

    // ZMO[id].Property: the object the id after the first '[' names and the
    // text after the first '.' that follows it. 7, or -1 (no '[', no object,
    // no property text).
    [[nodiscard]] static int32_t ParseMacroObjectRef(const CZWorld* world, const char* name,
                                                     CZObject*& object, std::string_view& property);
    // The macro object a decimal id ("%ld": optional sign, digits, anything
    // after them ignored) names in the world's id table; null for no number,
    // a negative id, one outside the table or one whose object was removed.
    static CZObject* FindMacroObjectByIdText(const CZWorld* world, const char* text);

private:
    [[nodiscard]] int32_t SetPrintProperties(const char* value, CZFramework& framework);
    [[nodiscard]] int32_t SetPrintViewpoint(const char* value, CZFramework& framework);
    [[nodiscard]] int32_t RunIdList(CZFramework& framework, CZWorld& world, const char* ids, bool select);
    [[nodiscard]] int32_t AddSnapDescriptor(CZWorld& world, const char* value, bool target);
    [[nodiscard]] int32_t AddStickyCns(CZFramework& framework, CZWorld& world, const char* ids);
    [[nodiscard]] int32_t RemoveStickyCns(CZFramework& framework, CZWorld& world, const char* ids);
    [[nodiscard]] int32_t SetProperty(CZObject& object, std::string_view property, const char* value);
    [[nodiscard]] int32_t GetProperty(CZFramework& framework, CZWorld& world, CZObject& object,
                                      std::string_view property, CZString& answer);
    [[nodiscard]] int32_t MeasurementInfo(CZWorld& world, CZObject& object, std::string_view options,
                                          CZString& answer);
    [[nodiscard]] int32_t ScreenPoint(CZFramework& framework, CZObject& object, std::string_view property,
                                      bool corner, CZString& answer);

    CZWebIntegrationMgr& m_mgr;
};

// The print size a page may set: each side within [0, the largest port side
// the renderer draws, at most 65535], the height lowered further so that
// width x height stays within the pixels an image buffer is made for.
void ZClampPrintImageSize(int32_t& width, int32_t& height, int32_t largestWidth, int32_t largestHeight);

// The current world of the framework; null without one.
CZWorld* ZCurrentWorldOf(const CZFramework& framework);
