#pragma once
// The render layer's entries in the entity factory: the media data maps
// (images) made by class id or stream class code. The framework calls this
// once for its factory, beside the scene and geometry entries.
class CZEntityFactory;

void ZRegisterRenderClasses(CZEntityFactory& factory);
