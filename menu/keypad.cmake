# The number keypad: the entry rules are plain logic, the dialog is a widget.
target_sources(station_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/keypadrules.h ${CMAKE_CURRENT_LIST_DIR}/keypadrules.cpp
)
target_sources(station_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/keypad.h ${CMAKE_CURRENT_LIST_DIR}/keypad.cpp
)
