#pragma once
// A whole stream, written by the page's writer, of one behaviour holding an
// action, a browser sensor whose first-chunk port starts the action, mouse
// sensors in the first-chance and fallback modes and an arrow-key sensor;
// the entity names carry the prefix. Two of them (different prefixes) make
// a scene and a stream merged into it. With `hidden` the behaviour is a
// hidden (default) behaviour.
#include "behaviours/Behavior.h"
#include "behaviours/BehaviorClasses.h"
#include "behaviours/actions/CompositeAction.h"
#include "behaviours/sensors/InputSensors.h"
#include "tests/scene/stream/WriterTestSupport.h"

#include <string>

inline zwriter::Bytes ZInputSensorStream(const std::string& prefix, bool hidden = false) {
    zwriter::ZWriterFramework fw([](CZEntityFactory& f) { ZRegisterBehaviorClasses(f); });
    auto* behavior = dynamic_cast<CZBehavior*>(fw.CreateBehavior());
    behavior->SetFramework(&fw);
    behavior->SetName((prefix + "Page").c_str());
    behavior->SetHidden(hidden);
    auto* action = dynamic_cast<CZAction*>(fw.factory.CreateAction(CZCompositeAction::kClassID));
    action->SetFramework(&fw);
    action->SetName((prefix + "Action").c_str());
    behavior->AddAction(action);
    fw.AddAction(action, 0);

    auto* browser = dynamic_cast<CZBrowserSensor*>(fw.factory.CreateSensor(CZBrowserSensor::kClassID));
    browser->SetFramework(&fw);
    browser->AddPort("OnRequestDone");
    browser->AddPort("OnFirstChunk");
    behavior->AddSensor(browser);
    browser->AddTrigger(action, 1);
    fw.AddSensor(browser, 0);
    for (int32_t mode : {CZMouseSensor::kFirstChance, CZMouseSensor::kFallback}) {
        auto* mouse = dynamic_cast<CZMouseSensor*>(fw.factory.CreateSensor(CZMouseSensor::kClassID));
        mouse->SetFramework(&fw);
        mouse->SetName((prefix + (mode == CZMouseSensor::kFirstChance ? "First" : "Fallback")).c_str());
        for (const char* port : {"L", "M", "R", "Over", "OnWheelForward", "OnWheelBackward"})
            mouse->AddPort(port);
        mouse->SetAttachMode(mode);
        behavior->AddSensor(mouse);
        fw.AddSensor(mouse, 0);
    }
    auto* keys = dynamic_cast<CZKeyboardSensor*>(fw.factory.CreateSensor(CZKeyboardSensor::kClassID));
    keys->SetFramework(&fw);
    keys->SetName((prefix + "Keys").c_str());
    keys->SetKeySet(2);
    for (const char* port : {"Up", "Down", "Right", "Left"}) keys->AddPort(port);
    behavior->AddSensor(keys);
    fw.AddSensor(keys, 0);
    fw.AddBehavior(behavior, 0);

    zwriter::ZScratchFolder folder;
    CZWriterZWS_Browser writer(folder.path);
    if (zwriter::ZSave(writer, fw, "s.ivx", 1, false) != 7) return {};
    return zwriter::ZReadFile(folder.File("s.ivx"));
}
