target_link_libraries(bench_${leaf} PRIVATE tirelo_views)
