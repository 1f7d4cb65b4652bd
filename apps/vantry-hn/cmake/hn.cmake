# Hacker News data: the loopback server of the default HTTP client's test support and the
# recorded and authored answers the tests serve.
if(TARGET vantry_hn_hn_tests)
  target_link_libraries(vantry_hn_hn_tests PRIVATE default-http-client-testing)
  target_compile_definitions(vantry_hn_hn_tests PRIVATE
    "HN_FIXTURES_DIR=\"${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/hn\"")
endif()
