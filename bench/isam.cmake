# ISAM record manager: a table shaped like the individuals' table, against
# SQLite 3 doing the same work in the same run.
kinfold_add_bench(bench_isam SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_isam.cpp LIBS kinfold_isam SQLite::SQLite3)
