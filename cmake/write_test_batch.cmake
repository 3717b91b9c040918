# cmake -DOUT=file.cpp -DSOURCES="a.cpp|b.cpp|..." -P write_test_batch.cmake
# Writes one compile unit of test files (cmake/test_batches.cmake): first every include of every
# file with the conditions around it, so that each header is read at file scope, then each file
# in a namespace of its own, where its own includes find their headers already read. A quoted
# include that names a file beside its test file is written with that file's path.
string(REPLACE "|" ";" SOURCES "${SOURCES}")
set(head "")
set(body "")
set(n 0)
foreach(src IN LISTS SOURCES)
  get_filename_component(dir "${src}" DIRECTORY)
  file(STRINGS "${src}" lines REGEX "^#[ \t]*(include|if|ifdef|ifndef|elif|else|endif)([ \t<\"(]|$)")
  foreach(line IN LISTS lines)
    # (Nested: ${CMAKE_MATCH_1} in the same if() would be read before the match sets it.)
    if(line MATCHES "^#[ \t]*include[ \t]*\"([^\"]+)\"")
      if(EXISTS "${dir}/${CMAKE_MATCH_1}")
        set(line "#include \"${dir}/${CMAKE_MATCH_1}\"")
      endif()
    endif()
    string(APPEND head "${line}\n")
  endforeach()
  math(EXPR n "${n} + 1")
  string(APPEND body "namespace qpt_batch_${n} {\n#include \"${src}\"\n} // namespace qpt_batch_${n}\n")
endforeach()
file(WRITE "${OUT}.new" "// Written by cmake/write_test_batch.cmake.\n${head}\n${body}")
# Unchanged text leaves the unit as it was built.
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
