# The family view on a family database of 100,000 individuals: making a
# person the centre, opening and reading the pick list.
kinfold_add_bench(bench_familyview SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_familyview.cpp
                  LIBS kinfold_editing)
