# Item manager, item editor and the flag delegate. The dialog tests talk to
# an in-process development platform on 127.0.0.1, each on its own port.
set(ITEMS_FIXTURE ${CMAKE_CURRENT_LIST_DIR}/itemsfixture.h ${CMAKE_CURRENT_LIST_DIR}/itemsfixture.cpp)
zelpato_add_test(tst_delegates SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_delegates.cpp LABELS gui LIBS station_gui)
zelpato_add_test(tst_editaritem SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_editaritem.cpp ${ITEMS_FIXTURE}
  LABELS gui ENVIRONMENT ZELPATO_DEV_PORT=18101 LIBS station_gui devplatform_lib)
zelpato_add_test(tst_gerenciar SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_gerenciar.cpp ${ITEMS_FIXTURE}
  LABELS gui ENVIRONMENT ZELPATO_DEV_PORT=18102 LIBS station_gui devplatform_lib)
# The same dialogs for a restaurant with seven-digit ids and prices past
# 10,000 sent as numbers: a seed of its own, so the demo's counts stay.
zelpato_add_test(tst_gerenciar_largeids SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_gerenciar_largeids.cpp ${ITEMS_FIXTURE}
  LABELS gui ENVIRONMENT ZELPATO_DEV_PORT=18121 LIBS station_gui devplatform_lib)
target_compile_definitions(tst_gerenciar_largeids PRIVATE
  ZELPATO_LARGEIDS_SEED="${CMAKE_CURRENT_LIST_DIR}/largeids.json")
zelpato_add_test(tst_rowvalues SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_rowvalues.cpp LABELS unit)
