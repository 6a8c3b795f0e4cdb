target_link_libraries(test_app_session PRIVATE tirelo_session_test_support)
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(test_app_session PRIVATE Qt6::Test)
# The conversion's copy of an older vault is the SQLite store's own file.
target_link_libraries(test_app_session PRIVATE tirelo_store)

# The secrets wiped before they are freed: a program of its own, since it replaces the allocator.
add_executable(test_app_session_wipe ${CMAKE_CURRENT_LIST_DIR}/wipe/WipeTest.cpp)
target_link_libraries(test_app_session_wipe PRIVATE tirelo_session_test_support tirelo_shell tirelo_hardening Qt6::Test)
pkg_check_modules(TIRELO_TEST_XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(test_app_session_wipe PRIVATE PkgConfig::TIRELO_TEST_XCB)
add_test(NAME app_session_wipe COMMAND test_app_session_wipe)
set_tests_properties(app_session_wipe PROPERTIES ENVIRONMENT "${TIRELO_TEST_ENV}" LABELS "fast")
# The copies by hand once more on a real clipboard, read by another program: under an Xvfb of its
# own, as the primary-selection tests run.
tirelo_add_xvfb_test(app_session_wipe_clipboard test_app_session_wipe WipeTest.CopiesByHand*)

# The reset and the restore against the real keyring, on a private bus (label dbus); the locked
# stand-in keyring gets a run of its own, since libsecret keeps one connection per process.
find_package(Qt6 REQUIRED COMPONENTS DBus)
add_executable(test_app_session_keyring ${CMAKE_CURRENT_LIST_DIR}/keyring/SessionKeyringTest.cpp)
target_link_libraries(test_app_session_keyring PRIVATE tirelo_session_test_support tirelo_services tirelo_hardening
  PkgConfig::TIRELO_TEST_LIBSECRET Qt6::DBus)
target_compile_definitions(test_app_session_keyring PRIVATE
  TIRELO_SECRET_SERVICE_MOCK="${PROJECT_SOURCE_DIR}/tests/app/services/dbus/secret_service_mock.py"
  TIRELO_SILENT_SERVICE="${PROJECT_SOURCE_DIR}/tests/support/dbus/silent_service.py")
set(tirelo_private_bus ${PROJECT_SOURCE_DIR}/tests/app/services/dbus/run-on-private-bus.sh)
add_test(NAME app_session_keyring
  COMMAND bash ${tirelo_private_bus} $<TARGET_FILE:test_app_session_keyring> --gtest_filter=SessionKeyring*)
add_test(NAME app_session_keyring_stand_in
  COMMAND bash ${tirelo_private_bus} --no-keyring $<TARGET_FILE:test_app_session_keyring>
    --gtest_filter=MockKeyring*:SilentKeyring*)
set_tests_properties(app_session_keyring app_session_keyring_stand_in PROPERTIES
  ENVIRONMENT "${TIRELO_TEST_ENV}" LABELS "dbus" TIMEOUT 300)
