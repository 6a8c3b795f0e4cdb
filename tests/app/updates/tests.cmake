# The updater's tests: a loopback https server with a certificate made at start, archives and
# Ed25519 key pairs made in the test.
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(test_app_updates PRIVATE Qt6::Test OpenSSL::Crypto PkgConfig::SODIUM ZLIB::ZLIB)
set_target_properties(test_app_updates PROPERTIES AUTOMOC ON)
if(TIRELO_UPDATE_FEED STREQUAL "")
  target_compile_definitions(test_app_updates PRIVATE TIRELO_DEFAULT_BUILD_HAS_NO_FEED=1)
endif()

# The install step of a self-contained copy, into temporary folders of the build tree.
add_test(NAME app_updates_self_contained_install
  COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/self-contained-install
          -DVERSION=${PROJECT_VERSION} -DBUILD_NUMBER=${TIRELO_BUILD_NUMBER}
          -P ${CMAKE_CURRENT_LIST_DIR}/SelfContainedInstall.cmake)
set_tests_properties(app_updates_self_contained_install PROPERTIES LABELS "fast")
