# The configure checks' answers for libpng1.6 1.6.39-2+deb12u5, built for wasm32 by
# emscripten 3.1.6: written by tools/web-deps.sh (TARNWICK_WEB_WRITE_ANSWERS).
set(HAVE_LD_VERSION_SCRIPT "1" CACHE INTERNAL "Test HAVE_LD_VERSION_SCRIPT")
