#pragma once
// The behaviour layer's rows in the entity factory: the classes defined
// here, made by class id or by their stream class code (ids and codes in
// behaviours/BehaviorClassIds.h), and the behaviour's maker. The plug-in's
// class hook calls this once for each framework's factory.
class CZEntityFactory;

void ZRegisterBehaviorClasses(CZEntityFactory& factory);
