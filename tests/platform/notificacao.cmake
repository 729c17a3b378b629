# Talks to an in-process development platform on 127.0.0.1 at its own port.
zelpato_add_test(tst_notificacao
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_notificacao.cpp ${CMAKE_CURRENT_LIST_DIR}/platformfixture.h ${CMAKE_CURRENT_LIST_DIR}/platformfixture.cpp
  LABELS gui ENVIRONMENT ZELPATO_DEV_PORT=18096 LIBS station_gui devplatform_lib)
