drelko_gtest(sort_order_test SOURCES sort_order_test.cpp LIBS drelko_jet)
drelko_gtest(index_key_test SOURCES index_key_test.cpp LIBS drelko_jet)
