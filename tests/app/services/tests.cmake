# The printer's tests drive it through a session.
target_link_libraries(test_app_services PRIVATE tirelo_session_test_support)
