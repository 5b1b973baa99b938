# The Windows build's own command-line cases (run under Wine by scripts/build-windows.sh):
# trees past MAX_PATH, output trees with subfolders, double-byte names whose second byte is
# "\". Included from tests/CMakeLists.txt on Windows only.
add_executable(cli_windows_tests ${CMAKE_CURRENT_LIST_DIR}/WindowsAttackTest.cpp)
target_link_libraries(cli_windows_tests PRIVATE mirvane_cli_core GTest::gtest_main
                      mirvane_test_support)
# Wine starts slowly on a busy machine: listing the tests may take more than the default 5 s.
gtest_discover_tests(cli_windows_tests DISCOVERY_TIMEOUT 60)
