# Order handling: the receipt and the order rules are plain logic in
# station_core; the dialogs and the print routine are widgets in station_gui.
target_sources(station_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/orderdetails.h ${CMAKE_CURRENT_LIST_DIR}/orderdetails.cpp
  ${CMAKE_CURRENT_LIST_DIR}/receipt.h ${CMAKE_CURRENT_LIST_DIR}/receipt.cpp
)
target_sources(station_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/printing.h ${CMAKE_CURRENT_LIST_DIR}/printing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frase.h ${CMAKE_CURRENT_LIST_DIR}/frase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pedido.h ${CMAKE_CURRENT_LIST_DIR}/pedido.cpp
)
