# The whole program's hardening: the binary links tirelo_shell (tests/CMakeLists.txt).
target_link_libraries(test_app_hardening PRIVATE tirelo_session_test_support tirelo_widgets_test_main)

# The program as the tests run it apart (killed, crashed, scanned): the same composition root.
add_executable(test_app_hardening_child ${CMAKE_CURRENT_LIST_DIR}/child/HardeningChild.cpp)
target_link_libraries(test_app_hardening_child PRIVATE tirelo_shell tirelo_session_test_support tirelo_hardening)
add_dependencies(test_app_hardening test_app_hardening_child)
target_compile_definitions(test_app_hardening PRIVATE TIRELO_HARDENING_CHILD="$<TARGET_FILE:test_app_hardening_child>")
add_dependencies(test_app_hardening tirelo)
target_compile_definitions(test_app_hardening PRIVATE TIRELO_PROGRAM="$<TARGET_FILE:tirelo>")

# Without the private bus, no bus at all.
foreach(test app_hardening app_hardening_slow)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
    "DBUS_SESSION_BUS_ADDRESS=disabled:" "DBUS_SYSTEM_BUS_ADDRESS=disabled:")
endforeach()
set_tests_properties(app_hardening_slow PROPERTIES TIMEOUT 300)
# The programs' output scanned for secrets, on a private bus with a keyring in a temporary home.
add_test(NAME app_hardening_bus
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/app/services/dbus/run-on-private-bus.sh $<TARGET_FILE:test_app_hardening> --gtest_filter=*Bus*)
set_tests_properties(app_hardening_bus PROPERTIES ENVIRONMENT "${TIRELO_TEST_ENV}" LABELS "fast" TIMEOUT 180)
