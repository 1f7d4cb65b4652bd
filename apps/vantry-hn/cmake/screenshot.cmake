# The main window's views drawn by the Linux platform's text system and CPU rasteriser on an
# offscreen window, compared with committed PNGs; the started application with a loopback
# server standing in for Hacker News.
if(TARGET vantry_hn_screenshot_tests)
  target_link_libraries(vantry_hn_screenshot_tests PRIVATE default-http-client-testing davi-linux-testing)
  target_compile_definitions(vantry_hn_screenshot_tests PRIVATE
    "HN_FIXTURES_DIR=\"${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/hn\""
    "SCREENSHOT_GOLDEN_DIR=\"${CMAKE_CURRENT_SOURCE_DIR}/tests/screenshot/golden\"")
endif()
