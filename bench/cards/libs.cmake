find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(bench_${leaf} PRIVATE tirelo_views tirelo_store Qt6::Test)
