# Promotions dialog, holidays and the week-day delegate. The two dialog tests
# run an in-process development platform, each on its own port.
zelpato_add_test(tst_promocao SOURCES tst_promocao.cpp promofixture.h promofixture.cpp
  LABELS gui ENVIRONMENT ZELPATO_DEV_PORT=18104 LIBS station_gui devplatform_lib)
zelpato_add_test(tst_feriados SOURCES tst_feriados.cpp promofixture.h promofixture.cpp
  LABELS gui ENVIRONMENT ZELPATO_DEV_PORT=18105 LIBS station_gui devplatform_lib)
zelpato_add_test(tst_weekdaydelegate SOURCES tst_weekdaydelegate.cpp LABELS gui LIBS station_gui)
