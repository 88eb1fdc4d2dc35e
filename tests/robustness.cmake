# Robustness tests: hostile files, a long random play, and the log file under
# SIGKILL. Included from tests/CMakeLists.txt, after GTest and GoogleTest.

add_executable(hostile_tests ${CMAKE_CURRENT_LIST_DIR}/engine/hostile_test.cpp)
target_link_libraries(hostile_tests PRIVATE tarnwick_engine GTest::gtest_main)
target_include_directories(hostile_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
gtest_discover_tests(hostile_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=dummy")

add_test(NAME hostile_cli
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/hostile_cli_test.sh $<TARGET_FILE:tarnwick> ${Tarnwick_SOURCE_DIR})
set_tests_properties(hostile_cli PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=dummy")

# Long random play over the sample world and a generated one; runs for a while
# under the sanitizers.
add_executable(bot_tests ${CMAKE_CURRENT_LIST_DIR}/engine/bot_test.cpp)
target_link_libraries(bot_tests PRIVATE tarnwick_engine GTest::gtest_main)
target_include_directories(bot_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(bot_tests PRIVATE TARNWICK_SOURCE_DIR="${Tarnwick_SOURCE_DIR}")
gtest_discover_tests(bot_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=dummy" TIMEOUT 300)

add_test(NAME log_kill
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/log_kill_test.sh $<TARGET_FILE:tarnwick> ${Tarnwick_SOURCE_DIR})
set_tests_properties(log_kill PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=dummy")
