#pragma once
// The behaviour layer's entries in the entity factory: the classes defined
// here, made by class id or by their stream class code. The framework calls
// this once for its factory.
class CZEntityFactory;

void ZRegisterBehaviorClasses(CZEntityFactory& factory);
