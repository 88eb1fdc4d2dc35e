// Not part of any build: the core_layer_refuses_sdl test compiles it with the
// core library's include path and expects the guard's #error. It stands for a
// core file that starts drawing on its own.
#include <SDL.h>

#include "core/geometry.hpp"
