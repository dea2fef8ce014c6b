drelko_gtest(text_test SOURCES text_test.cpp LIBS drelko_text drelko_convert)
