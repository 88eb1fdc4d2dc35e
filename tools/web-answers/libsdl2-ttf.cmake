set(LIBC_IS_GLIBC "" CACHE INTERNAL "Have symbol __GLIBC__")
