# B+tree engine: one million random 16-byte keys inserted, found, scanned and
# deleted with small and large pools, against SQLite 3 in the same run.
kinfold_add_bench(bench_btree SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_btree.cpp LIBS kinfold_btree SQLite::SQLite3)
