# The updater's tests: a loopback https server with a certificate made at start, archives and
# Ed25519 key pairs made in the test.
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(test_app_updates PRIVATE Qt6::Test OpenSSL::Crypto PkgConfig::SODIUM ZLIB::ZLIB)
set_target_properties(test_app_updates PROPERTIES AUTOMOC ON)
if(TIRELO_UPDATE_FEED STREQUAL "")
  target_compile_definitions(test_app_updates PRIVATE TIRELO_DEFAULT_BUILD_HAS_NO_FEED=1)
endif()
