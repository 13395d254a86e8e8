# End-to-end tests of the quorvane tool, through its process.
if(TARGET quorvane_cli)
  quorvane_python_tests(cli ${CMAKE_CURRENT_LIST_DIR}/cli_test.py
    LABELS cli
    ENVIRONMENT QUORVANE_CLI=$<TARGET_FILE:quorvane_cli> QUORVANE_SAMPLES=${PROJECT_SOURCE_DIR}/samples
      QUORVANE_TEST_DATA=${QUORVANE_TEST_DATA})
endif()

# The chapters command.
if(TARGET quorvane_cli)
  add_test(NAME cli_chapters
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/chapters_cli_test.py
      $<TARGET_FILE:quorvane_cli> ${PROJECT_SOURCE_DIR}/samples ${QUORVANE_TEST_DATA})
  set_tests_properties(cli_chapters PROPERTIES LABELS cli TIMEOUT 300
    ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")
endif()

# Items of codes no field stands for.
if(TARGET quorvane_cli)
  quorvane_python_tests(cli_items ${CMAKE_CURRENT_LIST_DIR}/items_cli_test.py
    LABELS cli
    ENVIRONMENT QUORVANE_CLI=$<TARGET_FILE:quorvane_cli> QUORVANE_SAMPLES=${PROJECT_SOURCE_DIR}/samples
      QUORVANE_TEST_DATA=${QUORVANE_TEST_DATA})
endif()
