# Stream properties: the C API driver (mp4props); every value against ffprobe and
# mutagen, over the fixtures and (when it is there) the external corpus; and show's
# listing and JSON of them.
add_executable(mp4props ${CMAKE_CURRENT_LIST_DIR}/mp4props.cpp)
target_link_libraries(mp4props PRIVATE quorvane)
if(TARGET quorvane_cli)
  quorvane_python_tests(properties_peers ${CMAKE_CURRENT_LIST_DIR}/peers_test.py
    LABELS peer
    ENVIRONMENT MP4PROPS=$<TARGET_FILE:mp4props> QUORVANE_CLI=$<TARGET_FILE:quorvane_cli>
      QUORVANE_TEST_DATA=${QUORVANE_TEST_DATA}
      QUORVANE_EXTERNAL_CORPUS=${PROJECT_SOURCE_DIR}/../shared/external-corpus)
  quorvane_python_tests(properties_cli ${CMAKE_CURRENT_LIST_DIR}/cli_test.py
    LABELS cli
    ENVIRONMENT QUORVANE_CLI=$<TARGET_FILE:quorvane_cli> QUORVANE_TEST_DATA=${QUORVANE_TEST_DATA})
endif()
