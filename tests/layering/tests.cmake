# Each layer's library sees only the folders of the layers it uses: a header of its own
# layer compiles with its include paths, one of a layer above does not.
set(QUORVANE_LAYER_CHECKS
  "container container/mp4_file.h edit/edit_calls.h"
  "tags tags/tag_tables.h items/freeform_item.h"
  "items items/freeform_item.h edit/edit_calls.h"
  "file file/file_handle.h edit/edit_calls.h")
foreach(check ${QUORVANE_LAYER_CHECKS})
  string(REPLACE " " ";" check ${check})
  list(GET check 0 layer)
  list(GET check 1 own)
  list(GET check 2 above)
  set(flags -std=c++20 -fsyntax-only -I${PROJECT_SOURCE_DIR}/include
    -I${PROJECT_BINARY_DIR}/layers/${layer})
  add_test(NAME layering.${layer}_sees_its_own
    COMMAND ${CMAKE_CXX_COMPILER} ${flags} -include ${own} -x c++ /dev/null)
  add_test(NAME layering.${layer}_cannot_include_a_layer_above
    COMMAND ${CMAKE_CXX_COMPILER} ${flags} -include ${above} -x c++ /dev/null)
  set_tests_properties(layering.${layer}_cannot_include_a_layer_above PROPERTIES
    WILL_FAIL TRUE LABELS layering)
  set_tests_properties(layering.${layer}_sees_its_own PROPERTIES LABELS layering)
endforeach()
