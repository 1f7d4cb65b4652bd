# The content pane and the conversation pane on the test platform, with the started application
# and a loopback server standing in for Hacker News and the AI provider.
if(TARGET vantry_hn_conversation_tests)
  target_link_libraries(vantry_hn_conversation_tests PRIVATE default-http-client-testing)
  target_compile_definitions(vantry_hn_conversation_tests PRIVATE
    "HN_FIXTURES_DIR=\"${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/hn\""
    "AI_FIXTURES_DIR=\"${CMAKE_CURRENT_SOURCE_DIR}/tests/conversation/fixtures\""
    "VIEWS_GOLDEN_DIR=\"${CMAKE_CURRENT_SOURCE_DIR}/tests/conversation/golden\"")
endif()
