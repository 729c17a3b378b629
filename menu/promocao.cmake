# Promotions: happy-hour prices, the date dialog, holidays and the week-day
# delegate. The happy-hour rules are plain logic; the rest are widgets.
target_sources(station_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/happyhourrules.h ${CMAKE_CURRENT_LIST_DIR}/happyhourrules.cpp
)
target_sources(station_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/promocao.h ${CMAKE_CURRENT_LIST_DIR}/promocao.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calendario.h ${CMAKE_CURRENT_LIST_DIR}/calendario.cpp
  ${CMAKE_CURRENT_LIST_DIR}/weekdaydelegate.h ${CMAKE_CURRENT_LIST_DIR}/weekdaydelegate.cpp
)
