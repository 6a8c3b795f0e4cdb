# The printer's tests drive it through a session.
target_link_libraries(test_app_services PRIVATE tirelo_session_test_support)

# The clipboard and idle-lock tests run in a GUI application of their own.
find_package(Qt6 REQUIRED COMPONENTS Gui DBus)
file(GLOB desktop_sources CONFIGURE_DEPENDS ${dir}/desktop/*.cpp)
add_executable(test_app_services_desktop ${desktop_sources})
target_link_libraries(test_app_services_desktop PRIVATE tirelo_test_support tirelo_hardening tirelo_services)
add_test(NAME app_services_desktop COMMAND test_app_services_desktop)
set_tests_properties(app_services_desktop PROPERTIES ENVIRONMENT "${TIRELO_TEST_ENV}" LABELS "fast")

# The keyring and fingerprint tests run against real services on a private bus (label dbus).
file(GLOB dbus_sources CONFIGURE_DEPENDS ${dir}/dbus/*.cpp)
add_executable(test_app_services_dbus ${dbus_sources})
target_link_libraries(test_app_services_dbus PRIVATE tirelo_test_support tirelo_hardening tirelo_services)
target_compile_definitions(test_app_services_dbus PRIVATE TIRELO_FPRINTD_MOCK="${dir}/dbus/fprintd_mock.py"
  TIRELO_SECRET_SERVICE_MOCK="${dir}/dbus/secret_service_mock.py"
  TIRELO_SILENT_SERVICE="${PROJECT_SOURCE_DIR}/tests/support/dbus/silent_service.py")
add_test(NAME app_services_dbus
  COMMAND bash ${dir}/dbus/run-on-private-bus.sh $<TARGET_FILE:test_app_services_dbus>
    --gtest_filter=-NoSecretService*:MockSecretService*)
add_test(NAME app_services_dbus_no_keyring
  COMMAND bash ${dir}/dbus/run-on-private-bus.sh --no-keyring $<TARGET_FILE:test_app_services_dbus>
    --gtest_filter=NoSecretService*)
# libsecret keeps one connection to the service per process: the stand-in gets a run of its own.
add_test(NAME app_services_dbus_keyring_stand_in
  COMMAND bash ${dir}/dbus/run-on-private-bus.sh --no-keyring $<TARGET_FILE:test_app_services_dbus>
    --gtest_filter=MockSecretService*)
set_tests_properties(app_services_dbus app_services_dbus_no_keyring app_services_dbus_keyring_stand_in PROPERTIES
  ENVIRONMENT "${TIRELO_TEST_ENV}" LABELS "dbus" TIMEOUT 300)
target_link_libraries(test_app_services_dbus PRIVATE PkgConfig::TIRELO_TEST_LIBSECRET)
