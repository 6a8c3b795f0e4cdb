find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(bench_${leaf} PRIVATE tirelo_views Qt6::Test)
target_link_libraries(bench_${leaf} PRIVATE tirelo_store)
