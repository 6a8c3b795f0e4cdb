# This folder is picked up like every app folder because a target `tirelo_hardening` exists (the
# compile and link flags every target uses); the libraries it tests are linked below.
# Session test support, reusable by every test folder of the application that needs a session.
if(NOT TARGET tirelo_session_test_support)
  file(GLOB TIRELO_SESSION_TEST_SUPPORT CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/tests/support/session/*.cpp ${PROJECT_SOURCE_DIR}/tests/support/session/*.h)
  add_library(tirelo_session_test_support STATIC ${TIRELO_SESSION_TEST_SUPPORT})
  set_target_properties(tirelo_session_test_support PROPERTIES AUTOMOC ON)
  target_link_libraries(tirelo_session_test_support PUBLIC tirelo_session tirelo_test_support tirelo_hardening)
endif()
target_link_libraries(test_app_hardening PRIVATE tirelo_shell tirelo_session_test_support)

# The program as the tests run it apart (killed, crashed, scanned): the same composition root.
add_executable(test_app_hardening_child ${CMAKE_CURRENT_LIST_DIR}/child/HardeningChild.cpp)
target_link_libraries(test_app_hardening_child PRIVATE tirelo_shell tirelo_session_test_support tirelo_hardening)
add_dependencies(test_app_hardening test_app_hardening_child)
target_compile_definitions(test_app_hardening PRIVATE TIRELO_HARDENING_CHILD="$<TARGET_FILE:test_app_hardening_child>")
if(TARGET tirelo)
  add_dependencies(test_app_hardening tirelo)
  target_compile_definitions(test_app_hardening PRIVATE TIRELO_PROGRAM="$<TARGET_FILE:tirelo>")
endif()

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
