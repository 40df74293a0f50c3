#pragma once
// Registers the scene layer's rows with an entity factory: its concrete
// classes (made by class id or by their stream class code, with their
// makers) and the codes that stand for no class of their own. Each layer
// has one such function, with its ids and codes in a header beside it
// (scene/stream/SceneClassIds.h here); the framework calls them all when it
// builds its factory.
class CZEntityFactory;

void ZRegisterSceneClasses(CZEntityFactory& factory);
