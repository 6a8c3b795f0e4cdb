target_link_libraries(bench_${leaf} PRIVATE tirelo_session)
target_link_libraries(bench_${leaf} PRIVATE tirelo_store)
