# Offscreen widget tests of the main window, over a session with the cheapest key derivation.
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(test_app_views PRIVATE tirelo_session_test_support tirelo_widgets_test_main Qt6::Test)
