# Peer interoperability: a driver over the public C API, and python tests that
# check what mutagen, AtomicParsley, exiftool and ffprobe read from files we
# wrote (and what we read from theirs).
add_executable(mp4edit ${CMAKE_CURRENT_LIST_DIR}/mp4edit.cpp)
target_link_libraries(mp4edit PRIVATE quorvane)

foreach(suite peer_read peer_write peer_safety)
  quorvane_python_tests(${suite} ${CMAKE_CURRENT_LIST_DIR}/${suite}_test.py
    LABELS peer
    ENVIRONMENT MP4EDIT=$<TARGET_FILE:mp4edit> CONTAINER_TESTS=$<TARGET_FILE:container_tests> QUORVANE_TEST_DATA=${QUORVANE_TEST_DATA})
endforeach()
