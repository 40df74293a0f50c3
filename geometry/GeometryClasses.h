#pragma once
// The geometry layer's rows in the entity factory: the data maps and
// geometry modifiers defined here, made by class id or by their stream class
// code (ids and codes in geometry/GeometryClassIds.h). The framework calls
// this once for its factory.
class CZEntityFactory;

void ZRegisterGeometryClasses(CZEntityFactory& factory);
