#pragma once
// The geometry layer's entries in the entity factory: the data-map classes
// defined here, made by class id or by their stream class code. The
// framework calls this once for its factory.
class CZEntityFactory;

void ZRegisterGeometryClasses(CZEntityFactory& factory);
