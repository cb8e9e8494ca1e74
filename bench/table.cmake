# The large-family table: import, export, list, check, re-index and opening
# the view, each as a kinfold-cli process on a generated file, beside the
# line-splitting floor (100,000 individuals; --million adds 1,000,000).
kinfold_add_bench(bench_table SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_table.cpp LIBS kinfold_gedcom)
add_dependencies(bench_table kinfold-cli)
