# The settings' state: a loopback server stands in for a local model server.
if(TARGET vantry_hn_settings_tests)
  target_link_libraries(vantry_hn_settings_tests PRIVATE default-http-client-testing)
endif()
