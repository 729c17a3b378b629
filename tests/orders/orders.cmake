zelpato_add_test(tst_receipt SOURCES tst_receipt.cpp LABELS unit)

# The dialog and the printing talk to an in-process development platform
# (each on its own port) and to the private RabbitMQ node; printing also to
# the CUPS PDF queues.
set(_order_support orderfixture.h orderfixture.cpp modalanswers.h modalanswers.cpp)
# tst_pedido also listens on the "logs" exchange like a second station
# (BrokerPeer of the window tests) and relays the broker through a port of
# its own.
zelpato_add_test(tst_pedido SOURCES tst_pedido.cpp ${_order_support} tcprelay.h tcprelay.cpp
  ${PROJECT_SOURCE_DIR}/tests/app/brokerpeer.h ${PROJECT_SOURCE_DIR}/tests/app/brokerpeer.cpp
  LABELS gui services ENVIRONMENT ZELPATO_DEV_PORT=18097 LIBS station_gui devplatform_lib)
target_include_directories(tst_pedido PRIVATE ${PROJECT_SOURCE_DIR}/tests/app)
zelpato_add_test(tst_printing SOURCES tst_printing.cpp ${_order_support}
  LABELS gui services ENVIRONMENT ZELPATO_DEV_PORT=18098 LIBS station_gui devplatform_lib)
