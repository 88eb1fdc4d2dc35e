# The configure checks' answers for libsdl2-ttf 2.20.1+dfsg-2, built for wasm32 by
# emscripten 3.1.6: written by tools/web-deps.sh (TARNWICK_WEB_WRITE_ANSWERS).
set(LIBC_IS_GLIBC "" CACHE INTERNAL "Have symbol __GLIBC__")
