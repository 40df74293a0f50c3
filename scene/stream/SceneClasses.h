#pragma once
// Registers the makers of the scene layer's concrete classes with an entity
// factory. Each layer has one such function; the framework calls them all
// when it builds its factory.
class CZEntityFactory;

void ZRegisterSceneClasses(CZEntityFactory& factory);
