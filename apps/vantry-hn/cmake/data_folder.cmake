# Start-up without a per-application folder: a program of its own (the folder is resolved once per
# process), on the flows fixture's loopback server.
if(TARGET vantry_hn_data_folder_tests)
  target_link_libraries(vantry_hn_data_folder_tests PRIVATE default-http-client-testing)
  target_compile_definitions(vantry_hn_data_folder_tests PRIVATE
    "HN_FIXTURES_DIR=\"${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/hn\"")
endif()
