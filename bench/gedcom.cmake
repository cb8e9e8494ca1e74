# GEDCOM import and export of a generated file, and the common-ancestor
# search across 30 generations.  The file is made in the program by the
# core's generator (gedcom/generate.h); a file can be given instead (--file).
kinfold_add_bench(bench_gedcom SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_gedcom.cpp
                  LIBS kinfold_gedcom kinfold_relationship)
