# The Jet 4 engine, reading half: format pieces, the Access-made fixtures, damaged files, the
# storage under Connection, and the drelko-mdb program.
set(DRELKO_JET_TEST_LIBS drelko_jet drelko_db drelko_text)
drelko_gtest(jet_format_test SOURCES jet_format_test.cpp jet_fixtures.cpp
             LIBS ${DRELKO_JET_TEST_LIBS})
drelko_gtest(jet_fixture_test SOURCES jet_fixture_test.cpp jet_fixtures.cpp
             LIBS ${DRELKO_JET_TEST_LIBS})
drelko_gtest(jet_damage_test SOURCES jet_damage_test.cpp jet_fixtures.cpp
             LIBS ${DRELKO_JET_TEST_LIBS})
drelko_gtest(jet_storage_test SOURCES jet_storage_test.cpp jet_fixtures.cpp
             LIBS ${DRELKO_JET_TEST_LIBS})
drelko_gtest(jet_table_scan_test SOURCES jet_table_scan_test.cpp jet_fixtures.cpp
             LIBS ${DRELKO_JET_TEST_LIBS})
drelko_gtest(jet_grouped_insert_test SOURCES jet_grouped_insert_test.cpp jet_fixtures.cpp
             LIBS ${DRELKO_JET_TEST_LIBS})
drelko_gtest(drelko_mdb_test SOURCES drelko_mdb_test.cpp jet_fixtures.cpp
             LIBS ${DRELKO_JET_TEST_LIBS})
add_dependencies(drelko_mdb_test drelko-mdb)
