# The sidebar and title bar views: the flows' loopback Hacker News and its recorded answers.
if(TARGET vantry_hn_sidebar_tests)
  target_link_libraries(vantry_hn_sidebar_tests PRIVATE default-http-client-testing)
  target_compile_definitions(vantry_hn_sidebar_tests PRIVATE
    "HN_FIXTURES_DIR=\"${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/hn\"")
endif()
