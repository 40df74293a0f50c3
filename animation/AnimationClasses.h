#pragma once
// The animation layer's entries in the entity factory: the keyed animation
// maps, the pose mixer and the animation drivers, made by class id or by
// their stream class code. The plug-in's class
// hook calls this once for each framework's factory.
class CZEntityFactory;

void ZRegisterAnimationClasses(CZEntityFactory& factory);
