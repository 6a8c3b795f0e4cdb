# Offscreen widget tests of the main window, over a session with the cheapest key derivation.
if(NOT TARGET tirelo_session_test_support)
  file(GLOB TIRELO_SESSION_TEST_SUPPORT CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/tests/support/session/*.cpp ${PROJECT_SOURCE_DIR}/tests/support/session/*.h)
  add_library(tirelo_session_test_support STATIC ${TIRELO_SESSION_TEST_SUPPORT})
  set_target_properties(tirelo_session_test_support PROPERTIES AUTOMOC ON)
  target_link_libraries(tirelo_session_test_support PUBLIC tirelo_session tirelo_test_support tirelo_hardening)
endif()
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(test_app_views PRIVATE tirelo_session_test_support Qt6::Test)
