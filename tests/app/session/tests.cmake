# Session test support, reusable by every test folder of the application that needs a session.
if(NOT TARGET tirelo_session_test_support)
  file(GLOB TIRELO_SESSION_TEST_SUPPORT CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/tests/support/session/*.cpp ${PROJECT_SOURCE_DIR}/tests/support/session/*.h)
  add_library(tirelo_session_test_support STATIC ${TIRELO_SESSION_TEST_SUPPORT})
  set_target_properties(tirelo_session_test_support PROPERTIES AUTOMOC ON)
  target_link_libraries(tirelo_session_test_support PUBLIC tirelo_session tirelo_test_support tirelo_hardening)
endif()
target_link_libraries(test_app_session PRIVATE tirelo_session_test_support)
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(test_app_session PRIVATE Qt6::Test)

# The secrets wiped before they are freed: a program of its own, since it replaces the allocator.
add_executable(test_app_session_wipe ${CMAKE_CURRENT_LIST_DIR}/wipe/WipeTest.cpp)
target_link_libraries(test_app_session_wipe PRIVATE tirelo_session_test_support tirelo_hardening)
add_test(NAME app_session_wipe COMMAND test_app_session_wipe)
set_tests_properties(app_session_wipe PROPERTIES ENVIRONMENT "${TIRELO_TEST_ENV}" LABELS "fast")
