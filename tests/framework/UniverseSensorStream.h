#pragma once
// A whole stream, written by the page's writer, of one behaviour whose
// action each sensor evaluated per tick triggers: a time sensor with a port
// per given time, a pulse train, a frame-rate, a download, a change and a
// range sensor on the x of the first of two objects' poses, a custom sensor
// whose script map reads that x, and proximity, position and orientation
// sensors on the poses. Entity names carry the prefix. Two of them
// (different prefixes and times) make a scene and a stream merged into it.
#include "behaviours/Behavior.h"
#include "behaviours/BehaviorClasses.h"
#include "behaviours/actions/CompositeAction.h"
#include "behaviours/scripts/JSNode.h"
#include "behaviours/scripts/ScriptMap.h"
#include "behaviours/sensors/ParamSensors.h"
#include "behaviours/sensors/SpatialSensors.h"
#include "behaviours/sensors/TimeSensors.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/NullObject.h"
#include "tests/scene/stream/WriterTestSupport.h"

#include <initializer_list>
#include <string>

inline zwriter::Bytes ZUniverseSensorStream(const std::string& prefix, std::initializer_list<float> times) {
    zwriter::ZWriterFramework fw([](CZEntityFactory& f) { ZRegisterBehaviorClasses(f); });
    auto* behavior = dynamic_cast<CZBehavior*>(fw.CreateBehavior());
    behavior->SetFramework(&fw);
    behavior->SetName((prefix + "Page").c_str());
    // One action per time, then one for the other sensors.
    auto makeAction = [&](const std::string& name) {
        auto* action = dynamic_cast<CZAction*>(fw.factory.CreateAction(CZCompositeAction::kClassID));
        action->SetFramework(&fw);
        action->SetName((prefix + name).c_str());
        behavior->AddAction(action);
        fw.AddAction(action, 0);
        return action;
    };

    CZFullKS* poses[2] = {};
    for (int32_t i = 0; i < 2; ++i) {
        poses[i] = dynamic_cast<CZFullKS*>(fw.CreateProperty(CZFullKS::kClassID));
        poses[i]->SetPositionXYZ(3.0f * static_cast<float>(i), 4.0f * static_cast<float>(i), 0.0f);
        fw.AddPropertyToWorld(poses[i], 0);
        CZObject* object = fw.CreateObject(CZNullObject::kClassID);
        object->SetName((prefix + "Object" + std::to_string(i)).c_str());
        object->SetKS(poses[i]);
        fw.AddObject(object, 0);
    }
    auto* script = dynamic_cast<CZScriptMap*>(fw.CreateDataMap(CZScriptMap::kClassID));
    fw.AddDataMapToWorld(script, 0);
    auto* x = new CZJSNode_WorldIdentifier;
    x->m_target.SetParam(poses[0], CZFullKS::kPositionX);
    auto* one = new CZJSNode_Literal;
    CZTypedValue v;
    v.SetFloat(1.0f);
    one->SetValue(v);
    auto* greater = new CZJSNode_RelExpr;
    greater->SetOperator(1);
    greater->AppendChild(x);
    greater->AppendChild(one);
    script->SetCompiledTree(greater);

    auto add = [&](CZSensor* sensor, const char* name, int32_t ports) {
        sensor->SetFramework(&fw);
        sensor->SetName((prefix + name).c_str());
        for (int32_t p = 0; p < ports; ++p) sensor->AddPort(("P" + std::to_string(p)).c_str());
        behavior->AddSensor(sensor);
        fw.AddSensor(sensor, 0);
        return sensor;
    };
    auto make = [&](int32_t classId) { return dynamic_cast<CZSensor*>(fw.factory.CreateSensor(classId)); };

    auto* clock = dynamic_cast<CZTimeSensor*>(add(make(CZTimeSensor::kClassID), "Times", 0));
    for (float t : times)
        clock->AddTriggerAtTime(makeAction("At" + std::to_string(static_cast<int>(t * 10))), t);
    CZAction* action = makeAction("Action");
    auto* pulse = dynamic_cast<CZTimePulseSensor*>(add(make(CZTimePulseSensor::kClassID), "Pulse", 4));
    pulse->SetPeriod(2.0f);
    pulse->SetEnd(11.0f);
    add(make(CZFrameRateSensor::kClassID), "Rate", 2);
    auto* download = dynamic_cast<CZDownloadSensor*>(add(make(CZDownloadSensor::kClassID), "Loaded", 1));
    download->SetWatched(poses[1]);
    auto* change = dynamic_cast<CZParamChangeSensor*>(add(make(CZParamChangeSensor::kClassID), "Change", 1));
    change->SetWatched(poses[0], CZFullKS::kPositionX, 0);
    change->SetTolerance(0.25f);
    auto* range = dynamic_cast<CZParamRangeSensor*>(add(make(CZParamRangeSensor::kClassID), "Range", 2));
    range->SetWatched(poses[0], CZFullKS::kPositionX, 0);
    range->SetFloat(CZParamRangeSensor::kLowParam, 0, -1.0f);
    range->SetFloat(CZParamRangeSensor::kHighParam, 0, 1.0f);
    auto* custom = dynamic_cast<CZCustomSensor*>(add(make(CZCustomSensor::kClassID), "Custom", 3));
    custom->SetScript(script);
    auto* near = dynamic_cast<CZProximitySensor*>(add(make(CZProximitySensor::kClassID), "Near", 2));
    near->SetPose(0, poses[0]);
    near->SetPose(1, poses[1]);
    near->SetDistance(5.5f);
    auto* at = dynamic_cast<CZPositionSensor*>(add(make(CZPositionSensor::kClassID), "At", 2));
    at->SetPose(0, poses[1]);
    at->SetTarget({3.0f, 4.0f, 0.0f});
    auto* turned = dynamic_cast<CZOrientationSensor*>(add(make(CZOrientationSensor::kClassID), "Turned", 2));
    turned->SetPose(0, poses[0]);
    turned->SetTolerance(0.5f);
    for (CZSensor* s :
         std::initializer_list<CZSensor*>{pulse, download, change, range, custom, near, at, turned})
        s->AddTrigger(action, 0);
    fw.AddBehavior(behavior, 0);

    zwriter::ZScratchFolder folder;
    CZWriterZWS_Browser writer(folder.path);
    if (zwriter::ZSave(writer, fw, "s.ivx", 1, false) != 7) return {};
    return zwriter::ZReadFile(folder.File("s.ivx"));
}
