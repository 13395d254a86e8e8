# End-to-end tests of the quorvane tool, through its process.
if(TARGET quorvane_cli)
  quorvane_python_tests(cli ${CMAKE_CURRENT_LIST_DIR}/cli_test.py
    LABELS cli
    ENVIRONMENT QUORVANE_CLI=$<TARGET_FILE:quorvane_cli> QUORVANE_SAMPLES=${PROJECT_SOURCE_DIR}/samples
      QUORVANE_TEST_DATA=${QUORVANE_TEST_DATA})
endif()

# Hostile manifests and batches.
if(TARGET quorvane_cli)
  quorvane_python_tests(cli_limits ${CMAKE_CURRENT_LIST_DIR}/manifest_limits_test.py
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

# Well-known freeform items and genre names, beside TagLib's property map and mutagen.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(TAGLIB_PEER IMPORTED_TARGET taglib)
endif()
if(TARGET quorvane_cli AND TAGLIB_PEER_FOUND)
  add_executable(taglib_properties ${CMAKE_CURRENT_LIST_DIR}/taglib_properties.cpp)
  target_link_libraries(taglib_properties PRIVATE PkgConfig::TAGLIB_PEER)
  quorvane_python_tests(cli_names ${CMAKE_CURRENT_LIST_DIR}/names_cli_test.py
    LABELS cli
    ENVIRONMENT QUORVANE_CLI=$<TARGET_FILE:quorvane_cli> QUORVANE_SAMPLES=${PROJECT_SOURCE_DIR}/samples
      QUORVANE_TEST_DATA=${QUORVANE_TEST_DATA} TAGLIB_PROPERTIES=$<TARGET_FILE:taglib_properties>)
endif()

# Files cut short, and fragmented files.
if(TARGET quorvane_cli)
  quorvane_python_tests(cli_layouts ${CMAKE_CURRENT_LIST_DIR}/layouts_cli_test.py
    LABELS cli
    ENVIRONMENT QUORVANE_CLI=$<TARGET_FILE:quorvane_cli> QUORVANE_SAMPLES=${PROJECT_SOURCE_DIR}/samples
      QUORVANE_TEST_DATA=${QUORVANE_TEST_DATA})
endif()

# Covers players show: formats of type 0, conversions, images that do not decode whole.
if(TARGET quorvane_cli)
  quorvane_python_tests(cli_covers ${CMAKE_CURRENT_LIST_DIR}/covers_cli_test.py
    LABELS cli
    ENVIRONMENT QUORVANE_CLI=$<TARGET_FILE:quorvane_cli> QUORVANE_SAMPLES=${PROJECT_SOURCE_DIR}/samples
      QUORVANE_TEST_DATA=${QUORVANE_TEST_DATA})
endif()

# Fields from file names.
if(TARGET quorvane_cli)
  quorvane_python_tests(cli_from_name ${CMAKE_CURRENT_LIST_DIR}/from_name_cli_test.py
    LABELS cli
    ENVIRONMENT QUORVANE_CLI=$<TARGET_FILE:quorvane_cli> QUORVANE_SAMPLES=${PROJECT_SOURCE_DIR}/samples
      QUORVANE_TEST_DATA=${QUORVANE_TEST_DATA})
endif()

# Values far larger than a line.
if(TARGET quorvane_cli)
  quorvane_python_tests(cli_large_values ${CMAKE_CURRENT_LIST_DIR}/large_values_cli_test.py
    LABELS cli
    ENVIRONMENT QUORVANE_CLI=$<TARGET_FILE:quorvane_cli> QUORVANE_SAMPLES=${PROJECT_SOURCE_DIR}/samples
      QUORVANE_TEST_DATA=${QUORVANE_TEST_DATA} QUORVANE_SANITIZE=${QUORVANE_SANITIZE})
endif()

# Tables for spreadsheets.
if(TARGET quorvane_cli)
  quorvane_python_tests(cli_csv ${CMAKE_CURRENT_LIST_DIR}/csv_cli_test.py
    LABELS cli
    ENVIRONMENT QUORVANE_CLI=$<TARGET_FILE:quorvane_cli> QUORVANE_SAMPLES=${PROJECT_SOURCE_DIR}/samples
      QUORVANE_TEST_DATA=${QUORVANE_TEST_DATA})
endif()

# Every program the tool's end-to-end tests run, so that a build of only those
# (the ThreadSanitizer run of scripts/test.sh) has them all.
if(TARGET quorvane_cli)
  add_custom_target(cli_test_programs)
  add_dependencies(cli_test_programs quorvane_cli quorvane_pages)
  if(TARGET taglib_properties)
    add_dependencies(cli_test_programs taglib_properties)
  endif()
endif()

# QuickTime user data: text boxes and 3GPP assets, beside exiftool and ffprobe.
if(TARGET quorvane_cli)
  quorvane_python_tests(cli_user_data ${CMAKE_CURRENT_LIST_DIR}/user_data_cli_test.py
    LABELS cli
    ENVIRONMENT QUORVANE_CLI=$<TARGET_FILE:quorvane_cli> QUORVANE_SAMPLES=${PROJECT_SOURCE_DIR}/samples
      QUORVANE_TEST_DATA=${QUORVANE_TEST_DATA})
endif()

# QuickTime keys and XMP read back from JSON, beside exiftool.
if(TARGET quorvane_cli)
  quorvane_python_tests(cli_quicktime ${CMAKE_CURRENT_LIST_DIR}/quicktime_cli_test.py
    LABELS cli
    ENVIRONMENT QUORVANE_CLI=$<TARGET_FILE:quorvane_cli> QUORVANE_SAMPLES=${PROJECT_SOURCE_DIR}/samples
      QUORVANE_TEST_DATA=${QUORVANE_TEST_DATA})
endif()

# The XMP packet of set --xmp and --remove xmp, beside exiftool and ffprobe.
if(TARGET quorvane_cli)
  quorvane_python_tests(cli_xmp ${CMAKE_CURRENT_LIST_DIR}/xmp_cli_test.py
    LABELS cli
    ENVIRONMENT QUORVANE_CLI=$<TARGET_FILE:quorvane_cli> QUORVANE_SAMPLES=${PROJECT_SOURCE_DIR}/samples
      QUORVANE_TEST_DATA=${QUORVANE_TEST_DATA})
endif()
