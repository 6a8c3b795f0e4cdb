# The restore over a vault in the SQLite store on disk.
target_link_libraries(bench_${leaf} PRIVATE tirelo_store)
