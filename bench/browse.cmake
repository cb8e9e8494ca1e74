# Browse Individuals and the Individual List on 100,000 (or, with
# --individuals 1000000, a million) individuals: opening, and a screenful at
# a time from the top to the bottom.
kinfold_add_bench(bench_browse SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_browse.cpp LIBS kinfold_editing)
