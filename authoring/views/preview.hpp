#pragma once

#include "common/tool.hpp"

// tarnwick-world preview: plays a world from any room in the engine's own
// window, reloading descriptors and pictures as they change on disk.

namespace tarnwick::authoring {

int run_preview(const Args& args);

}  // namespace tarnwick::authoring
