drelko_gtest(code_page_test SOURCES code_page_test.cpp LIBS drelko_text)
