# The configure checks' answers for libogg 1.3.5-3, built for wasm32 by
# emscripten 3.1.6: written by tools/web-deps.sh (TARNWICK_WEB_WRITE_ANSWERS).
set(HAVE_STDDEF_H "1" CACHE INTERNAL "Have include stddef.h")
set(HAVE_STDINT_H "1" CACHE INTERNAL "Have include stdint.h")
set(HAVE_SYS_TYPES_H "1" CACHE INTERNAL "Have include sys/types.h")
set(INCLUDE_INTTYPES_H "1" CACHE INTERNAL "Have include inttypes.h")
set(INCLUDE_STDINT_H "1" CACHE INTERNAL "Have include stdint.h")
set(INCLUDE_SYS_TYPES_H "1" CACHE INTERNAL "Have include sys/types.h")
