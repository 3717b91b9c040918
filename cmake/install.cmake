# What `cmake --install` puts where a Debian user looks for it (GNUInstallDirs): the library with
# its soname links, its public headers, a pkg-config file, qphost and qpget with their manual
# pages, and the documentation.
#   cmake --install build/release --prefix /usr/local     (then ldconfig, as root)

install(TARGETS qplib
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
install(FILES engine/include/qplib.h engine/include/qpl_types.h engine/include/qpl_addresses.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quillpane COMPONENT dev)

# qphost finds the library through a run path in a private prefix; in the system's own library
# folders the loader finds it, and a run path would only be in the way.
install(TARGETS qphost qpget RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
list(FIND CMAKE_C_IMPLICIT_LINK_DIRECTORIES "${CMAKE_INSTALL_FULL_LIBDIR}" qp_system_libdir)
if(qp_system_libdir LESS 0)
  file(RELATIVE_PATH qp_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(qphost PROPERTIES INSTALL_RPATH "\$ORIGIN/${qp_bin_to_lib}")
else()
  set_target_properties(qphost PROPERTIES INSTALL_RPATH "")
endif()
install(FILES tools/qphost/qphost.1 tools/qpget/qpget.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quillpane COMPONENT runtime)
# The README's links (docs/..., examples/...) hold in the installed copy too.
install(DIRECTORY docs DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quillpane COMPONENT runtime FILES_MATCHING PATTERN "*.md")
install(FILES examples/embed/embed.c DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quillpane/examples/embed COMPONENT dev)

# The pkg-config file names the prefix the files are installed under, which `cmake --install
# --prefix` may choose after configuring: it is written at install time.
set(QP_PREFIX "@QP_PREFIX@")
foreach(kind LIBDIR INCLUDEDIR DATADIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(QP_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(QP_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(cmake/qplib.pc.in ${CMAKE_CURRENT_BINARY_DIR}/qplib.pc.in @ONLY)
install(CODE "
  file(READ \"${CMAKE_CURRENT_BINARY_DIR}/qplib.pc.in\" qp_pc)
  string(REPLACE \"@QP_PREFIX@\" \"\${CMAKE_INSTALL_PREFIX}\" qp_pc \"\${qp_pc}\")
  file(WRITE \"${CMAKE_CURRENT_BINARY_DIR}/qplib.pc\" \"\${qp_pc}\")
" COMPONENT dev)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qplib.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
