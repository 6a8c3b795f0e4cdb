# The session's imports into the SQLite store, and the assistant sheet offscreen; the workbook is
# written with the test fixtures' builder.
target_link_libraries(bench_${leaf} PRIVATE tirelo_views tirelo_store tirelo_test_support)
