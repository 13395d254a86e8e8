# cmake -DTOOL=... -DFLAG=... -DOUTPUT=... -P print_to_file.cmake
# Runs the tool with one flag and keeps what it prints; used for the pages
# the tool makes from its own options.
set(ENV{ASAN_OPTIONS} "detect_leaks=0:$ENV{ASAN_OPTIONS}")
execute_process(COMMAND ${TOOL} ${FLAG} OUTPUT_FILE ${OUTPUT}.tmp RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "${TOOL} ${FLAG} failed: ${status}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
