# The sheet over the in-memory store, and its event-loop gaps over the SQLite store on disk.
target_link_libraries(bench_${leaf} PRIVATE tirelo_views tirelo_store)
