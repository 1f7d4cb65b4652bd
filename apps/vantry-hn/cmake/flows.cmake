# The application's flows end to end: the test platform's virtual time, the real HTTP client
# and network runtime, and a loopback server standing in for Hacker News and the AI provider.
if(TARGET vantry_hn_flows_tests)
  target_link_libraries(vantry_hn_flows_tests PRIVATE default-http-client-testing)
  target_compile_definitions(vantry_hn_flows_tests PRIVATE
    "HN_FIXTURES_DIR=\"${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/hn\"")
endif()
