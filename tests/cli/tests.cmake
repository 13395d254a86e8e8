# End-to-end tests of the quorvane tool, through its process.
if(TARGET quorvane_cli)
  quorvane_python_tests(cli ${CMAKE_CURRENT_LIST_DIR}/cli_test.py
    LABELS cli
    ENVIRONMENT QUORVANE_CLI=$<TARGET_FILE:quorvane_cli> QUORVANE_SAMPLES=${PROJECT_SOURCE_DIR}/samples
      QUORVANE_TEST_DATA=${QUORVANE_TEST_DATA})
endif()
