#pragma once
// The interaction layer's rows in the entity factory: the classes defined
// here, made by class id or by their stream class code (ids and codes in
// interaction/InteractionClassIds.h). The plug-in's class
// hook calls this once for every framework's factory; its services hook
// registers the layer's services with every framework it builds.
class CZEntityFactory;
class CZFramework;

void ZRegisterInteractionClasses(CZEntityFactory& factory);
// The collision pass of the page's macro-object commands.
void ZRegisterInteractionServices(CZFramework& framework);
