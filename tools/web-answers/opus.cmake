# The configure checks' answers for opus 1.3.1-3, built for wasm32 by
# emscripten 3.1.6: written by tools/web-deps.sh (TARNWICK_WEB_WRITE_ANSWERS).
set(AVX_SUPPORTED "" CACHE INTERNAL "Test AVX_SUPPORTED")
set(HAVE_CPUID_H "" CACHE INTERNAL "Have include cpuid.h")
set(HAVE_EMMINTRIN_H "" CACHE INTERNAL "Have include emmintrin.h")
set(HAVE_IMMINTRIN_H "1" CACHE INTERNAL "Have include immintrin.h")
set(HAVE_LIBM "1" CACHE INTERNAL "Have library m")
set(HAVE_SMMINTRIN_H "" CACHE INTERNAL "Have include smmintrin.h")
set(HAVE_XMMINTRIN_H "" CACHE INTERNAL "Have include xmmintrin.h")
