target_link_libraries(bench_${leaf} PRIVATE tirelo_updates ZLIB::ZLIB)
