# Shop status: the shift rules are plain logic in station_core.
target_sources(station_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/shiftlogic.h ${CMAKE_CURRENT_LIST_DIR}/shiftlogic.cpp
)
