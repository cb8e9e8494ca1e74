# Buffer pool: get and release of random blocks with small and large pools.
kinfold_add_bench(bench_pool SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_pool.cpp LIBS kinfold_btree)
