# Writing Jet 4 and Jet 3 databases: pages, rows, long values, usage maps, and the storage's statements.
set(DRELKO_JET_WRITE_TEST_LIBS drelko_jet drelko_db drelko_text)
drelko_gtest(jet_write_test SOURCES jet_write_test.cpp jet_fixtures.cpp
             LIBS ${DRELKO_JET_WRITE_TEST_LIBS})
drelko_gtest(jet_row_encoder_test SOURCES jet_row_encoder_test.cpp jet_fixtures.cpp
             LIBS ${DRELKO_JET_WRITE_TEST_LIBS})
drelko_gtest(jet_page_writer_test SOURCES jet_page_writer_test.cpp jet_fixtures.cpp
             LIBS ${DRELKO_JET_WRITE_TEST_LIBS})
drelko_gtest(jet_table_creator_test SOURCES jet_table_creator_test.cpp jet_fixtures.cpp
             LIBS ${DRELKO_JET_WRITE_TEST_LIBS})
drelko_gtest(jet_new_database_test SOURCES jet_new_database_test.cpp jet_fixtures.cpp
             LIBS ${DRELKO_JET_WRITE_TEST_LIBS})
add_dependencies(jet_new_database_test drelko-mdb)
drelko_gtest(jet_convert_test SOURCES jet_convert_test.cpp jet_fixtures.cpp
             LIBS ${DRELKO_JET_WRITE_TEST_LIBS})
drelko_gtest(jet_crash_test SOURCES jet_crash_test.cpp jet_fixtures.cpp
             LIBS ${DRELKO_JET_WRITE_TEST_LIBS})
drelko_gtest(learned_text_keys_test SOURCES learned_text_keys_test.cpp jet_fixtures.cpp
             LIBS ${DRELKO_JET_WRITE_TEST_LIBS})
drelko_gtest(jet_usage_map_test SOURCES jet_usage_map_test.cpp jet_fixtures.cpp
             LIBS ${DRELKO_JET_WRITE_TEST_LIBS})
add_dependencies(jet_usage_map_test drelko-mdb)
drelko_gtest(jet_other_writer_test SOURCES jet_other_writer_test.cpp index_test_support.cpp
             jet_fixtures.cpp LIBS ${DRELKO_JET_WRITE_TEST_LIBS})
drelko_gtest(jet3_write_test SOURCES jet3_write_test.cpp jet_fixtures.cpp
             LIBS ${DRELKO_JET_WRITE_TEST_LIBS})
add_dependencies(jet3_write_test drelko-mdb)
