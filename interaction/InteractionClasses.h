#pragma once
// The interaction layer's entries in the entity factory: the classes defined
// here, made by class id or by their stream class code. The plug-in's class
// hook calls this once for every framework's factory.
class CZEntityFactory;

void ZRegisterInteractionClasses(CZEntityFactory& factory);
