# The configure checks' answers for freetype 2.12.1+dfsg-5+deb12u4, built for wasm32 by
# emscripten 3.1.6: written by tools/web-deps.sh (TARNWICK_WEB_WRITE_ANSWERS).
set(HAVE_FCNTL_H "1" CACHE INTERNAL "Have include fcntl.h")
set(HAVE_UNISTD_H "1" CACHE INTERNAL "Have include unistd.h")
