# Journeys through the program itself: the shipped composition root and its widgets, on a private
# bus whose keyring is the real key cache's.
find_package(Qt6 REQUIRED COMPONENTS Test)
file(GLOB journey_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.h)
add_executable(test_app_journeys ${journey_sources})
target_link_libraries(test_app_journeys PRIVATE tirelo_shell tirelo_session tirelo_test_support tirelo_hardening
  Qt6::Test)
add_test(NAME app_journeys
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/app/services/dbus/run-on-private-bus.sh $<TARGET_FILE:test_app_journeys>)
set_tests_properties(app_journeys PROPERTIES ENVIRONMENT "${TIRELO_TEST_ENV}" LABELS "journeys" TIMEOUT 240)
# Writes the README's picture (run by tests/app/journeys/make-screenshot.sh, never by CI).
add_test(NAME app_journeys_screenshot
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/app/services/dbus/run-on-private-bus.sh $<TARGET_FILE:test_app_journeys>
          --gtest_filter=Screenshot.* --screenshot-to=${PROJECT_SOURCE_DIR}/docs/main-window.png)
set_tests_properties(app_journeys_screenshot PROPERTIES ENVIRONMENT "${TIRELO_TEST_ENV}" LABELS "screenshot"
  DISABLED TRUE)
