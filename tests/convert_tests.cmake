set(DRELKO_CONVERT_TEST_LIBS drelko_convert drelko_db drelko_text)
# Tests that make zip archives of their own link libzip for writing them.
drelko_gtest(line_reader_test SOURCES line_reader_test.cpp zip_fixture.cpp
             LIBS ${DRELKO_CONVERT_TEST_LIBS} PkgConfig::LIBZIP)
drelko_gtest(fields_test SOURCES fields_test.cpp LIBS ${DRELKO_CONVERT_TEST_LIBS})
drelko_gtest(postal_row_test SOURCES postal_row_test.cpp LIBS ${DRELKO_CONVERT_TEST_LIBS})
drelko_gtest(conversion_run_test SOURCES conversion_run_test.cpp zip_fixture.cpp
             LIBS ${DRELKO_CONVERT_TEST_LIBS} PkgConfig::LIBZIP)
drelko_gtest(record_read_ahead_test SOURCES record_read_ahead_test.cpp LIBS ${DRELKO_CONVERT_TEST_LIBS})
drelko_gtest(drelko_convert_test SOURCES drelko_convert_test.cpp zip_fixture.cpp
             LIBS ${DRELKO_CONVERT_TEST_LIBS} PkgConfig::LIBZIP)
drelko_gtest(staged_database_test SOURCES staged_database_test.cpp LIBS drelko_cli_host ${DRELKO_CONVERT_TEST_LIBS})
drelko_gtest(terminal_host_test SOURCES terminal_host_test.cpp LIBS drelko_cli_host ${DRELKO_CONVERT_TEST_LIBS})
