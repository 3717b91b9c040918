# Test files are compiled in batches: a few test_*.cpp files of one program make one compile unit,
# each file in a namespace of its own, so that names alike in two files stay apart. Most of a test
# file's compile time is fixed cost (the test framework's templates instantiated and their code
# generated, sanitizers and all, in every unit), and a batch pays it once: under the sanitizers the
# 23 files of the painters' tests compile in less than half the CPU time they take one by one.
# QP_TEST_BATCH_SIZE=1 compiles each file on its own (a compiler message names the test file and
# line either way).
set(QP_TEST_BATCH_SIZE 8 CACHE STRING "Test files compiled together as one unit (1: each on its own)")

# Replaces the test_*.cpp sources of target by batches written at build time (the files stay in
# the target for editors, not compiled on their own).
function(qp_batch_test_sources target)
  if(QP_TEST_BATCH_SIZE LESS 2)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(files "")
  foreach(src IN LISTS sources)
    get_filename_component(name "${src}" NAME)
    if(name MATCHES "^test_.*\\.cpp$")
      get_filename_component(path "${src}" ABSOLUTE BASE_DIR ${dir})
      list(APPEND files ${path})
    endif()
  endforeach()
  list(LENGTH files count)
  if(count LESS 2)
    return()
  endif()
  set_source_files_properties(${files} PROPERTIES HEADER_FILE_ONLY ON)
  set(batch "")
  set(n 0)
  foreach(file IN LISTS files)
    list(APPEND batch ${file})
    list(LENGTH batch size)
    if(size EQUAL QP_TEST_BATCH_SIZE)
      math(EXPR n "${n} + 1")
      _qp_test_batch(${target} ${n} "${batch}")
      set(batch "")
    endif()
  endforeach()
  if(batch)
    math(EXPR n "${n} + 1")
    _qp_test_batch(${target} ${n} "${batch}")
  endif()
endfunction()

function(_qp_test_batch target n files)
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/write_test_batch.cmake)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_batch${n}.cpp)
  string(REPLACE ";" "|" list "${files}")
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DSOURCES=${list} -P ${script}
    DEPENDS ${files} ${script} VERBATIM)
  target_sources(${target} PRIVATE ${out})
  # A test file's fixture in an unnamed namespace is one unit's own, as it was on its own; read
  # through an include, GCC takes the file for a header that other units might share.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_source_files_properties(${out} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
  endif()
endfunction()
