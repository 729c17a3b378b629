# The shop status, times and menu actions at the main window, against an
# in-process development platform and the private RabbitMQ node. Like
# tst_mainwindow it acts as restaurant 42 on the shared "logs" exchange, so
# it runs alone.
zelpato_add_test(tst_shopwindow
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_shopwindow.cpp ${CMAKE_CURRENT_LIST_DIR}/brokerpeer.h
          ${CMAKE_CURRENT_LIST_DIR}/brokerpeer.cpp ${CMAKE_CURRENT_LIST_DIR}/windowtestsupport.cpp
  LABELS services LIBS station_gui devplatform_lib ENVIRONMENT ZELPATO_DEV_PORT=18107 TIMEOUT 180)
target_compile_definitions(tst_shopwindow PRIVATE ZELPATO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
set_tests_properties(tst_shopwindow PROPERTIES RUN_SERIAL TRUE)
