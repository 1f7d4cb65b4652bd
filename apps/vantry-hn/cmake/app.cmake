# The application's flows end to end (start-up, lists, opening a story, summaries, API keys and
# the provider form): the test platform's virtual time, the real HTTP client and network
# runtime, and a loopback server standing in for Hacker News, the AI provider and a local model
# server.
if(TARGET vantry_hn_app_tests)
  target_link_libraries(vantry_hn_app_tests PRIVATE default-http-client-testing)
  target_compile_definitions(vantry_hn_app_tests PRIVATE
    "HN_FIXTURES_DIR=\"${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/hn\"")
endif()
