zelpato_add_test(tst_shiftlogic SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_shiftlogic.cpp LABELS unit)
