zelpato_add_test(tst_keypadrules SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_keypadrules.cpp LABELS unit)
zelpato_add_test(tst_keypad SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_keypad.cpp LABELS gui LIBS station_gui)
