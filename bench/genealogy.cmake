# Family data layer: open, name-order list, children and spouse queries and
# re-index on a family database of 100,000 individuals.
kinfold_add_bench(bench_genealogy SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_genealogy.cpp
                  LIBS kinfold_genealogy)
