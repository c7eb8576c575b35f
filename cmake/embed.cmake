# vistrel_embed(target name base_dir files...) compiles files into the target as a table of
# (relative path, bytes) reachable through `embedded_<name>()` declared in util/embedded.hpp.
function(vistrel_embed target name base_dir)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_${name}.cpp)
  # One argument holding the whole list: the script splits it again.
  string(REPLACE ";" "$<SEMICOLON>" files_arg "${ARGN}")
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DNAME=${name} -DBASE=${base_dir} "-DFILES=${files_arg}"
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${ARGN} ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
    COMMENT "Embedding ${name}" VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
