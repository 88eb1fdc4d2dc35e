# The configure checks' answers for libjpeg-turbo 1:2.1.5-2, built for wasm32 by
# emscripten 3.1.6: written by tools/web-deps.sh (TARNWICK_WEB_WRITE_ANSWERS).
set(HAVE_BUILTIN_CTZL "1" CACHE INTERNAL "Test HAVE_BUILTIN_CTZL")
set(HAVE_STDDEF_H "1" CACHE INTERNAL "Have include stddef.h")
set(HAVE_STDINT_H "1" CACHE INTERNAL "Have include stdint.h")
set(HAVE_SYS_TYPES_H "1" CACHE INTERNAL "Have include sys/types.h")
set(HAVE_VERSION_SCRIPT "1" CACHE INTERNAL "Test HAVE_VERSION_SCRIPT")
set(INLINE_WORKS "1" CACHE INTERNAL "Test INLINE_WORKS")
