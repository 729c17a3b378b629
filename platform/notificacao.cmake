# Push notifications: the request is plain network code, the form a dialog.
target_sources(station_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/pushnotification.h ${CMAKE_CURRENT_LIST_DIR}/pushnotification.cpp
)
target_sources(station_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/notificacao.h ${CMAKE_CURRENT_LIST_DIR}/notificacao.cpp
)
