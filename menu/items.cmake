# Items: the item manager, the item editor and the flag delegate. The flag
# names are plain logic; the dialogs and the delegate are widgets.
target_sources(station_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/itemflags.h ${CMAKE_CURRENT_LIST_DIR}/itemflags.cpp
)
target_sources(station_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/itemslog.h ${CMAKE_CURRENT_LIST_DIR}/itemslog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/iconedelegate.h ${CMAKE_CURRENT_LIST_DIR}/iconedelegate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/editaritem.h ${CMAKE_CURRENT_LIST_DIR}/editaritem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gerenciar.h ${CMAKE_CURRENT_LIST_DIR}/gerenciar.cpp
)
