# The large-family table: import, export, list, check, re-index and opening
# the view, each as a kinfold-cli process on a generated file, beside the
# line-splitting floor (100,000 individuals; --million adds 1,000,000).
# The open with a person at the centre is also measured in the bench's own
# process, on the desktop program's open and close.
kinfold_add_bench(bench_table SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_table.cpp
                  LIBS kinfold_gedcom kinfold_app kinfold_editing)
add_dependencies(bench_table kinfold-cli)
