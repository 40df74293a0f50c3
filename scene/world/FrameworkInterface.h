#pragma once
// IZFramework: the engine root (one per plug-in instance) as the scene layer
// sees it: a locator that hands out the services of the layers above, one
// small role interface each (scene/services/). The framework implements the
// roles or hands out the managers that do; entities only hold a pointer to
// it. The stream blocks of higher managers are not a role: those managers
// register them with the interface persister. Where a layer is not built yet, its role is the null
// implementation (scene/services/NullServices.h).
#include "scene/services/AnimationServices.h"
#include "scene/services/EntityServices.h"
#include "scene/services/InteractionServices.h"
#include "scene/services/MediaServices.h"
#include "scene/services/SchedulerServices.h"
#include "scene/services/SensorServices.h"
#include "scene/services/ViewServices.h"
#include "scene/services/WorldListServices.h"

class IZFramework {
public:
    virtual ~IZFramework() = default;

    virtual IZEntityServices& Entities() = 0;
    virtual IZWorldListServices& WorldLists() = 0;
    virtual IZSchedulerServices& Scheduler() = 0;
    virtual IZSensorServices& Sensors() = 0;
    virtual IZViewServices& View() = 0;
    virtual IZAnimationServices& Animation() = 0;
    virtual IZInteractionServices& Interaction() = 0;
    virtual IZMediaServices& Media() = 0;
};
