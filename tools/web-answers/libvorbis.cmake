# The configure checks' answers for libvorbis 1.3.7-1, built for wasm32 by
# emscripten 3.1.6: written by tools/web-deps.sh (TARNWICK_WEB_WRITE_ANSWERS).
set(HAVE_LIBM "1" CACHE INTERNAL "Have library m")
