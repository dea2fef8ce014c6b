# Window tests of the desktop program: Qt Test on the offscreen platform, driving the real
# windows and message boxes. Each test program gets a folder of its own, since start-up reads
# QUORVEL.INI from the program's folder.
if(TARGET drelko_app)
  find_package(Qt6 REQUIRED COMPONENTS Test)

  add_library(drelko_app_test_support STATIC app_test_support.cpp test_support.cpp)
  target_link_libraries(drelko_app_test_support PUBLIC drelko_app_automation drelko_app Qt6::Test)
  target_compile_definitions(drelko_app_test_support PRIVATE ${DRELKO_TEST_DEFINES})

  function(drelko_qtest name)
    add_executable(${name} ${name}.cpp)
    set_target_properties(${name} PROPERTIES
      AUTOMOC ON
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name})
    target_link_libraries(${name} PRIVATE drelko_app_test_support)
    target_compile_definitions(${name} PRIVATE ${DRELKO_TEST_DEFINES})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      LABELS app
      TIMEOUT 600)
  endfunction()

  drelko_qtest(app_settings_test)
  drelko_qtest(app_message_test)
  drelko_qtest(app_startup_test)
  drelko_qtest(app_main_test)
  drelko_qtest(app_run_test)
  # The run into Access's own databases: their copies, and the rows read back.
  target_sources(app_run_test PRIVATE jet_fixtures.cpp)
endif()
