// The members of the host's plugin base class. Every plugin library and the
// host's SDK library build them from this file, so each side carries its own.
#include "host/plugin.h"

namespace Tessary::Plugin {

TessaryPlugin::TessaryPlugin() = default;
TessaryPlugin::TessaryPlugin(const TessaryPlugin& other) = default;
TessaryPlugin::TessaryPlugin(TessaryPlugin&& other) noexcept = default;
TessaryPlugin::~TessaryPlugin() = default;
TessaryPlugin& TessaryPlugin::operator=(const TessaryPlugin& other) = default;
TessaryPlugin& TessaryPlugin::operator=(TessaryPlugin&& other) noexcept = default;

void TessaryPlugin::onLoad() {}
void TessaryPlugin::onUnload() {}

} // namespace Tessary::Plugin
