#pragma once
// The render layer's rows in the entity factory: the media data maps
// (images, movies, texts, sounds) made by class id or stream class code (ids
// and codes in render/RenderClassIds.h). The framework calls this once for
// its factory, beside the scene and geometry rows.
class CZEntityFactory;

void ZRegisterRenderClasses(CZEntityFactory& factory);
