set(DRELKO_DB_TEST_LIBS drelko_convert drelko_db drelko_text)
drelko_gtest(connection_test SOURCES connection_test.cpp LIBS ${DRELKO_DB_TEST_LIBS})
drelko_gtest(jet_sql_test SOURCES jet_sql_test.cpp LIBS ${DRELKO_DB_TEST_LIBS})
drelko_gtest(postal_db_test SOURCES postal_db_test.cpp LIBS ${DRELKO_DB_TEST_LIBS})
