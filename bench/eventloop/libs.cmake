#The long operations through the session and the panes, over the SQLite store on disk.
target_link_libraries(bench_${leaf} PRIVATE tirelo_shell tirelo_views tirelo_store)
