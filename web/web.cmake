# The engine built for WebAssembly with emscripten (tools/web-build.sh): only
# the engine, against the libraries tools/web-deps.sh built into
# TARNWICK_WEB_PREFIX. Included by the top-level CMakeLists.txt in place of the
# desktop's font library search; tarnwick_web_engine() finishes the engine
# target once lib/ is added.

if(NOT TARNWICK_WEB_PREFIX)
    message(FATAL_ERROR "TARNWICK_WEB_PREFIX must name the folder tools/web-deps.sh built")
endif()

# Exceptions are caught (a broken JSON file is reported, not fatal): emscripten
# leaves that off unless asked, at compile and at link time.
add_compile_options(-fexceptions)
# A phone downloads the whole engine before the first frame: it is built for
# size, and linked for size too, where Binaryen shrinks the libraries' code
# as well (4.2 MB in place of 4.5 MB, 66 KB less once gzip-compressed). A
# room change costs about what it does at -O3 (bench/web.sh measures both).
# Given after the build type's -O3, this is the one the compiler keeps.
add_compile_options(-Oz)
add_link_options(-Oz)
# Emscripten puts its own SDL 1 headers on every include path unless told
# otherwise, and they would shadow SDL2's.
add_compile_options(-sUSE_SDL=0)

# The libraries were built static: their CMake packages name static targets.
foreach(pkg SDL2 SDL2_image SDL2_ttf)
    if(TARGET ${pkg}::${pkg}-static AND NOT TARGET ${pkg}::${pkg})
        add_library(${pkg}::${pkg} ALIAS ${pkg}::${pkg}-static)
    endif()
endforeach()

# No fontconfig in a browser: web/fontconfig.cpp answers its calls from the
# font plan the package brings.
pkg_check_modules(TEXTLIBS REQUIRED IMPORTED_TARGET raqm freetype2 icu-uc)

function(tarnwick_web_engine)
    target_sources(tarnwick_text PRIVATE ${PROJECT_SOURCE_DIR}/web/fontconfig.cpp)
    target_include_directories(tarnwick_text BEFORE PRIVATE ${PROJECT_SOURCE_DIR}/web)
    target_sources(tarnwick_engine PRIVATE ${PROJECT_SOURCE_DIR}/lib/engine/web.cpp)
    # libsndfile's writers' encoders answered as missing (the engine only
    # reads sounds): an object of the program itself, so that its
    # definitions are taken before the archives are looked through.
    target_sources(tarnwick PRIVATE ${PROJECT_SOURCE_DIR}/web/no_encoders.cpp)
    target_include_directories(tarnwick PRIVATE ${TARNWICK_WEB_PREFIX}/include)

    # The static libraries the engine uses, named one by one (the prefix also
    # holds libwebpdecoder, a part of libwebp, libwebpmux and SDL2main). Like
    # every lld, wasm-ld looks through all archives for a symbol whatever
    # their order, so libtiff finds libjpeg and FreeType libpng.
    set(web_libs)
    foreach(lib SDL2_image SDL2_ttf SDL2 raqm harfbuzz fribidi freetype icuuc icudata tiff
            webpdemux webp jpeg png16 deflate z sndfile FLAC vorbisenc vorbis opus ogg)
        list(APPEND web_libs ${TARNWICK_WEB_PREFIX}/lib/lib${lib}.a)
    endforeach()
    file(GLOB icu_data ${TARNWICK_WEB_PREFIX}/share/icu/icudt*.dat)
    get_filename_component(icu_data_name "${icu_data}" NAME)
    target_link_libraries(tarnwick PRIVATE ${web_libs})
    target_link_options(tarnwick PRIVATE
        -fexceptions
        -sUSE_SDL=0
        -sENVIRONMENT=web
        -sALLOW_MEMORY_GROWTH=1
        -sINITIAL_MEMORY=64MB
        -sMAXIMUM_MEMORY=2GB
        -sEXIT_RUNTIME=1
        -sFORCE_FILESYSTEM=1
        # SDL's Web Audio driver calls emscripten's functions from its inline
        # JavaScript, which emscripten does not scan for what it needs: they
        # are named in a file (their names begin with a $, which no shell
        # would pass on whole).
        -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${PROJECT_SOURCE_DIR}/web/library-functions.json
        # Saved games: a folder kept in the browser's storage (web/pre.js).
        -lidbfs.js
        --pre-js ${PROJECT_SOURCE_DIR}/web/pre.js)
    set_property(TARGET tarnwick APPEND PROPERTY LINK_DEPENDS
        ${PROJECT_SOURCE_DIR}/web/pre.js ${PROJECT_SOURCE_DIR}/web/library-functions.json)
    # The page the package writes, beside the engine, and ICU's break rules,
    # dictionaries and emoji properties, of which the package keeps what its
    # texts need: the page fetches that like the fonts, and the engine reads
    # it from ICU_DATA. Outside the .wasm, a world without Thai, Lao, Khmer or
    # Burmese does not download their dictionaries (1 MB).
    configure_file(${PROJECT_SOURCE_DIR}/web/shell.html ${PROJECT_BINARY_DIR}/shell.html COPYONLY)
    configure_file(${icu_data} ${PROJECT_BINARY_DIR}/${icu_data_name} COPYONLY)
endfunction()
