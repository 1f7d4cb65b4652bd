# The main window on the test platform: the started application with its loopback fakes.
if(TARGET vantry_hn_main_window_tests)
  target_link_libraries(vantry_hn_main_window_tests PRIVATE default-http-client-testing)
  target_compile_definitions(vantry_hn_main_window_tests PRIVATE
    "HN_FIXTURES_DIR=\"${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/hn\"")
endif()
