// Which RUX plug-in module the element loads: the one it is told (its `plugin` property, else the
// RUX_PLUGIN environment variable), else the one under the GStreamer plug-in's own prefix (where
// `cmake --install` put both, wherever the prefix was moved), else the one built beside it in the
// build tree, else the one installed where this build was configured to go. The same order as an
// installed ruxtool's.
#pragma once

#include <string>

namespace ruxgst {

// `named` is the property's value (empty: not set). A name without a slash is a file in the
// current folder, as ruxtool takes it (dlopen would search the library path).
std::string modulePath(const std::string& named);

}  // namespace ruxgst
