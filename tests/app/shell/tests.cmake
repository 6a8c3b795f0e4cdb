find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(test_app_shell PRIVATE tirelo_session_test_support tirelo_widgets_test_main Qt6::Test)
# The program's own binary, for the test that starts it.
add_dependencies(test_app_shell tirelo)
target_compile_definitions(test_app_shell PRIVATE TIRELO_PROGRAM="$<TARGET_FILE:tirelo>")
# Services that never answer, and the Secret Service stand-in, for the bus tests.
target_compile_definitions(test_app_shell PRIVATE
  TIRELO_SILENT_SERVICE="${PROJECT_SOURCE_DIR}/tests/support/dbus/silent_service.py"
  TIRELO_SECRET_SERVICE_MOCK="${PROJECT_SOURCE_DIR}/tests/app/services/dbus/secret_service_mock.py")
target_link_libraries(test_app_shell PRIVATE PkgConfig::TIRELO_TEST_LIBSECRET)

# The plain run reaches no bus at all: the tests that need one skip there.
set_property(TEST app_shell APPEND PROPERTY ENVIRONMENT
  "DBUS_SESSION_BUS_ADDRESS=disabled:" "DBUS_SYSTEM_BUS_ADDRESS=disabled:")
# The bus tests, on a private bus where mock logind and screen savers run.
add_test(NAME app_shell_bus
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/private-bus.sh $<TARGET_FILE:test_app_shell> --gtest_filter=*Bus*)
set_tests_properties(app_shell_bus PROPERTIES ENVIRONMENT "${TIRELO_TEST_ENV}" LABELS "fast" TIMEOUT 120)
# What other X clients do to the program's windows (a window manager's close, a destruction by
# the server, a drag by the server's own pointer through XTest): the same binary under an Xvfb of
# its own, talking to it over xcb.
pkg_check_modules(TIRELO_SHELL_TEST_XCB REQUIRED IMPORTED_TARGET xcb xcb-xtest)
target_link_libraries(test_app_shell PRIVATE PkgConfig::TIRELO_SHELL_TEST_XCB)
tirelo_add_xvfb_test(app_shell_x_server test_app_shell XServerWindowTest.*)
# The settings window and the unlock screen on a screen of 1600 × 1000, as the offscreen platform
# gives it from a file; the test checks that it got that screen.
add_test(NAME app_shell_screen_1600x1000
  COMMAND test_app_shell --gtest_filter=SettingsWindowTest.*:UnlockTest.EveryText*)
set_tests_properties(app_shell_screen_1600x1000 PROPERTIES LABELS "fast" ENVIRONMENT
  "${TIRELO_TEST_ENV};QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_LIST_DIR}/screen-1600x1000.json;TIRELO_TEST_SCREEN=1600x1000;DBUS_SESSION_BUS_ADDRESS=disabled:;DBUS_SYSTEM_BUS_ADDRESS=disabled:")
