# The index writer of the Jet engine: page encoding, the B-tree, and the rebuild of every index of
# the Access-made fixtures.
drelko_gtest(index_tree_test SOURCES index_tree_test.cpp index_test_support.cpp LIBS drelko_jet)
drelko_gtest(index_page_writer_test SOURCES index_page_writer_test.cpp jet_fixtures.cpp
             LIBS drelko_jet drelko_db drelko_text)
drelko_gtest(jet_index_rebuild_test SOURCES jet_index_rebuild_test.cpp index_test_support.cpp
             jet_fixtures.cpp LIBS drelko_jet drelko_db drelko_text)
drelko_gtest(jet_index_writer_test SOURCES jet_index_writer_test.cpp index_test_support.cpp
             jet_fixtures.cpp LIBS drelko_jet drelko_db drelko_text)
drelko_gtest(row_key_test SOURCES row_key_test.cpp LIBS drelko_jet)
