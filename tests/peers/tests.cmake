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

# Every number row's range through the tool, its JSON and the Python module, read back
# by mutagen, TagLib (taglib_items), exiftool and ffprobe.
pkg_check_modules(TAGLIB IMPORTED_TARGET taglib)
if(TAGLIB_FOUND)
  add_executable(taglib_items ${CMAKE_CURRENT_LIST_DIR}/taglib_items.cpp)
  target_link_libraries(taglib_items PRIVATE PkgConfig::TAGLIB)
  set(QUORVANE_TAGLIB_ITEMS TAGLIB_ITEMS=$<TARGET_FILE:taglib_items>)
endif()
if(TARGET quorvane_cli AND TARGET quorvane_python)
  get_target_property(QUORVANE_PYTHON_MODULE_DIR quorvane_python LIBRARY_OUTPUT_DIRECTORY)
  quorvane_python_tests(number_ranges ${CMAKE_CURRENT_LIST_DIR}/number_ranges_test.py
    LABELS peer
    ENVIRONMENT QUORVANE_CLI=$<TARGET_FILE:quorvane_cli> PYTHONPATH=${QUORVANE_PYTHON_MODULE_DIR}
      QUORVANE_TEST_DATA=${QUORVANE_TEST_DATA} ${QUORVANE_TAGLIB_ITEMS})
  # QuickTime keys and XMP read and written through the Python module, against exiftool
  # and ffprobe.
  quorvane_python_tests(quicktime_peers ${CMAKE_CURRENT_LIST_DIR}/quicktime_peers_test.py
    LABELS peer
    ENVIRONMENT PYTHONPATH=${QUORVANE_PYTHON_MODULE_DIR} QUORVANE_TEST_DATA=${QUORVANE_TEST_DATA})
endif()
