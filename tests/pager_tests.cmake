drelko_gtest(pager_test SOURCES pager_test.cpp LIBS drelko_pager)
drelko_gtest(pager_crash_test SOURCES pager_crash_test.cpp LIBS drelko_pager)
