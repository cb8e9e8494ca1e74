# GEDCOM import and export of a generated file, and the common-ancestor
# search across 30 generations.  The generator is found beside the repository
# (../shared/tools/gedgen.py); a file can be given instead (--file).
kinfold_add_bench(bench_gedcom SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_gedcom.cpp
                  LIBS kinfold_gedcom kinfold_relationship)
target_compile_definitions(bench_gedcom PRIVATE
  KINFOLD_GEDGEN="${PROJECT_SOURCE_DIR}/../shared/tools/gedgen.py")
