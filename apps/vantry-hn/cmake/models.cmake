# Hacker News records: the recorded and authored answers the tests read.
if(TARGET vantry_hn_models_tests)
  target_link_libraries(vantry_hn_models_tests PRIVATE default-http-client-testing)
  target_compile_definitions(vantry_hn_models_tests PRIVATE
    "HN_FIXTURES_DIR=\"${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/hn\"")
endif()
