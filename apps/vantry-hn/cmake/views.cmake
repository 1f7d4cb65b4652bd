# The main window's views on the test platform (sidebar, title bar, content and conversation
# panes, settings window): the started application with a loopback server standing in for
# Hacker News and the AI provider.
if(TARGET vantry_hn_views_tests)
  target_link_libraries(vantry_hn_views_tests PRIVATE default-http-client-testing)
  target_compile_definitions(vantry_hn_views_tests PRIVATE
    "HN_FIXTURES_DIR=\"${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/hn\""
    "AI_FIXTURES_DIR=\"${CMAKE_CURRENT_SOURCE_DIR}/tests/views/conversation/fixtures\""
    "VIEWS_GOLDEN_DIR=\"${CMAKE_CURRENT_SOURCE_DIR}/tests/views/conversation/golden\"")
endif()
