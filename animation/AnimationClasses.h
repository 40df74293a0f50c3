#pragma once
// The animation layer's rows in the entity factory: the keyed animation
// maps, the pose mixer, the animation drivers, constraints, joints,
// kinematic chains and simulators, made by class id or by their stream class
// code (ids and codes in animation/AnimationClassIds.h). The plug-in's class
// hook calls this once for each framework's factory.
class CZEntityFactory;

void ZRegisterAnimationClasses(CZEntityFactory& factory);
