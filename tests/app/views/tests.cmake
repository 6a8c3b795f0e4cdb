# Offscreen widget tests of the main window, over a session with the cheapest key derivation.
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(test_app_views PRIVATE tirelo_session_test_support tirelo_widgets_test_main Qt6::Test)
# The file panel under the C locale, as a user whose environment is not French starts the program.
add_test(NAME app_views_c_locale COMMAND test_app_views --gtest_filter=FileChooserTest.*)
set_tests_properties(app_views_c_locale PROPERTIES ENVIRONMENT "${TIRELO_TEST_ENV};LANG=C;LC_ALL=C"
  LABELS "fast")
# The primary selection needs an X server: the same binary under an Xvfb of its own.
tirelo_add_xvfb_test(app_views_primary_selection test_app_views PrimarySelectionTest.*:HandCopyTest.*)
# The program's own store, whose stamps move as they do there.
target_link_libraries(test_app_views PRIVATE tirelo_store)
