#pragma once
// The classes the plug-in adds to every framework's entity factory beyond
// the framework's own: those of the layers above it. NP_Initialize installs
// this as the framework class hook; the fuzz targets that read whole
// streams install the same function, so they know every class a page's
// stream may name. The services hook registers those layers' services
// with every framework the same way.
class CZEntityFactory;
class CZFramework;

void ZRegisterPluginClasses(CZEntityFactory& factory);
void ZRegisterPluginServices(CZFramework& framework);
