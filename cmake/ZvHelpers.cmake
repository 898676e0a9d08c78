# zv_add_qtest(NAME SOURCES a.cpp b.cpp LIBS x y [TIMEOUT s] [LABELS l])
# One QTest program per unit, run by ctest with the offscreen platform and a
# private settings/hive folder per test run.
function(zv_add_qtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;ZV_BIN_DIR=${ZV_BIN_DIR};ZV_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# zv_tree_includes(target folder [PRIVATE]): the target's headers are included
# by their path from the top of the source tree ("platform/registry/regfile.h",
# "library/core/movierow.h", "tools/swfgen/swfgen.h"), so that each include
# names its layer (scripts/layer-includes writes them so). The include root
# given holds a link to that one folder and nothing else: a target sees the
# folders of what it links, and no other.
function(zv_tree_includes target folder)
  set(scope PUBLIC)
  if(ARGN)
    set(scope ${ARGN})
  endif()
  string(MAKE_C_IDENTIFIER "${folder}" name)
  set(root ${CMAKE_BINARY_DIR}/treeincludes/${name})
  set(link ${root}/${folder})
  set(current "")
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} current)
  endif()
  # Made again when the source tree has moved.
  if(NOT current STREQUAL "${CMAKE_SOURCE_DIR}/${folder}")
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(REMOVE ${link})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()
