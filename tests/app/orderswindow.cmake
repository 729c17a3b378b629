# The order list, the new-order alarm and the connectivity watch of the main
# window, against an in-process development platform (whose created orders
# announce themselves on the test broker) and, for the broker outage, a
# private RabbitMQ node the test starts and stops itself. It acts as
# restaurant 42 on the shared "logs" exchange, so it runs alone.
zelpato_add_test(tst_orderswindow
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_orderswindow.cpp
          ${CMAKE_CURRENT_LIST_DIR}/brokerpeer.h ${CMAKE_CURRENT_LIST_DIR}/brokerpeer.cpp ${CMAKE_CURRENT_LIST_DIR}/windowtestsupport.cpp
  LABELS services
  LIBS station_gui devplatform_lib
  ENVIRONMENT ZELPATO_DEV_PORT=18108
  TIMEOUT 300)
target_compile_definitions(tst_orderswindow PRIVATE ZELPATO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
set_tests_properties(tst_orderswindow PROPERTIES RUN_SERIAL TRUE)
