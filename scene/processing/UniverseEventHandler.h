#pragma once
// IZUniverseEventHandler: told about entities the universe has news of (an
// animation driver or a deformer that finished), once per graph evaluation
// after the event was posted; told null when the framework is torn down.
// Registered through the interaction role.
class CZEntity;

class IZUniverseEventHandler {
public:
    virtual ~IZUniverseEventHandler() = default;
    virtual void OnUniverseEvent(CZEntity* entity) = 0;
};
