# Each layer's library sees only the folders of the layers it uses: a header of its own
# layer compiles with its include paths, one of a layer above (or beside) it is not found.
# Each check: the layer, a header of its own, then headers it must not see.
set(QUORVANE_LAYER_CHECKS
  "formats formats/utf8.h platform/bitmap_decoders.h container/item_list.h quorvane/mp4.h"
  "platform platform/bitmap_decoders.h container/item_list.h tags/tag_tables.h"
  "container container/mp4_file.h platform/bitmap_decoders.h edit/edit_calls.h"
  "tags tags/tag_tables.h items/freeform_item.h"
  "items items/freeform_item.h edit/edit_calls.h"
  "file file/file_handle.h edit/edit_calls.h")
foreach(check ${QUORVANE_LAYER_CHECKS})
  string(REPLACE " " ";" check ${check})
  list(POP_FRONT check layer own)
  set(flags -std=c++20 -fsyntax-only -I${PROJECT_BINARY_DIR}/layers/${layer})
  if(NOT layer IN_LIST QUORVANE_BARE_LAYERS)
    list(APPEND flags -I${PROJECT_SOURCE_DIR}/include)
  endif()
  add_test(NAME layering.${layer}_sees_its_own
    COMMAND ${CMAKE_CXX_COMPILER} ${flags} -include ${own} -x c++ /dev/null)
  set_tests_properties(layering.${layer}_sees_its_own PROPERTIES LABELS layering)
  foreach(above ${check})
    string(MAKE_C_IDENTIFIER ${above} name)
    add_test(NAME layering.${layer}_cannot_include_${name}
      COMMAND ${CMAKE_CXX_COMPILER} ${flags} -include ${above} -x c++ /dev/null)
    # Refused for the one reason that counts: the header is out of sight.
    set_tests_properties(layering.${layer}_cannot_include_${name} PROPERTIES
      PASS_REGULAR_EXPRESSION "${above}: No such file or directory" LABELS layering)
  endforeach()
endforeach()
