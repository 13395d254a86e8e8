# The Python module's pytest tests, one ctest test per pytest test. They are
# listed when ctest runs (as gtest_discover_tests does), so a new test needs no
# cmake run; a collection that fails or finds nothing (pytest's status 5) is a
# failing test of its own.
if(TARGET quorvane_python)
  get_target_property(QUORVANE_PYTEST_PATH quorvane_python LIBRARY_OUTPUT_DIRECTORY)
  set(QUORVANE_PYTEST_PYTHON ${Python3_EXECUTABLE})
  set(QUORVANE_PYTEST_DIR ${CMAKE_CURRENT_LIST_DIR})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/discover_tests.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/python_tests.cmake @ONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
    ${CMAKE_CURRENT_BINARY_DIR}/python_tests.cmake)
endif()
