# The printouts to PDF: the deepest pedigree of a generated family of
# 100,000, a full pedigree of 12 generations and the browse list of the
# 100,000.  Needs the Qt canvas, so it is built with the desktop program.
if(TARGET kinfold_printing_ui)
  kinfold_add_bench(bench_printing SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_printing.cpp
                    LIBS kinfold_printing_ui kinfold_gedcom)
endif()
