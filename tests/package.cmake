# Tests of `tarnwick-world package` and of the packages it and cpack write.
# Included from tests/CMakeLists.txt, after GTest and GoogleTest.

# The rules names, versions and texts from a world go through.
add_executable(package_tests ${CMAKE_CURRENT_LIST_DIR}/authoring/package_test.cpp)
target_link_libraries(package_tests PRIVATE tarnwick_authoring GTest::gtest_main)
target_include_directories(package_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
gtest_discover_tests(package_tests DISCOVERY_TIMEOUT 60)

# The sample game packaged once into package-test/, then judged from there.
set(package_work ${CMAKE_CURRENT_BINARY_DIR}/package-test)
set(package_script ${CMAKE_CURRENT_LIST_DIR}/package_test.sh)
add_test(NAME package_sample
    COMMAND ${package_script} sample $<TARGET_FILE:tarnwick-world> ${PROJECT_SOURCE_DIR} ${package_work})
set_tests_properties(package_sample PROPERTIES FIXTURES_SETUP package_sample TIMEOUT 300)
# lintian judges the engine's package, and contents the archive's size, only
# in builds that could be shipped: a sanitizer build is unoptimised, so it
# lacks the fortified functions lintian looks for, and its engine is larger
# and brings the sanitizers' runtimes.
if(TARNWICK_SANITIZE)
    set(engine_build "")
else()
    set(engine_build ${PROJECT_BINARY_DIR})
endif()
foreach(mode IN ITEMS deb lintian libs contents)
    add_test(NAME package_${mode}
        COMMAND ${package_script} ${mode} $<TARGET_FILE:tarnwick-world> ${PROJECT_SOURCE_DIR}
                ${package_work} ${engine_build})
    set_tests_properties(package_${mode} PROPERTIES FIXTURES_REQUIRED package_sample TIMEOUT 300)
endforeach()
foreach(mode IN ITEMS refuse fonts failed hostile wholeicu)
    add_test(NAME package_${mode}
        COMMAND ${package_script} ${mode} $<TARGET_FILE:tarnwick-world> ${PROJECT_SOURCE_DIR}
                ${CMAKE_CURRENT_BINARY_DIR}/package-${mode})
    set_tests_properties(package_${mode} PROPERTIES TIMEOUT 300)
endforeach()

# The archive's ./play under Xvfb, from a read-only copy.
find_package(X11 REQUIRED)
add_executable(package_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/e2e/package_play_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/e2e/harness.cpp)
target_include_directories(package_e2e_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/e2e)
target_link_libraries(package_e2e_tests PRIVATE GTest::gtest_main X11::X11 X11::Xtst tarnwick_picture)
target_compile_definitions(package_e2e_tests PRIVATE
    TARNWICK_ENGINE="$<TARGET_FILE:tarnwick>"
    TARNWICK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TARNWICK_PACKAGE_WORK="${package_work}")
gtest_discover_tests(package_e2e_tests DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 LABELS e2e FIXTURES_REQUIRED package_sample)
