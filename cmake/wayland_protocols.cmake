# vistrel_wayland_protocols(target xml...) generates the client code of each Wayland protocol XML
# with wayland-scanner and compiles it into the target; its headers are named <stem>-client.h.
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
function(vistrel_wayland_protocols target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols)
  file(MAKE_DIRECTORY ${dir})
  foreach(xml ${ARGN})
    get_filename_component(stem ${xml} NAME_WE)
    add_custom_command(OUTPUT ${dir}/${stem}-client.h ${dir}/${stem}-protocol.c
      COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${dir}/${stem}-client.h
      COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${dir}/${stem}-protocol.c
      DEPENDS ${xml} COMMENT "Generating the ${stem} protocol" VERBATIM)
    target_sources(${target} PRIVATE ${dir}/${stem}-client.h ${dir}/${stem}-protocol.c)
  endforeach()
  target_include_directories(${target} PUBLIC ${dir})
endfunction()

# The protocols' XML: the stable and unstable ones from wayland-protocols, the wlroots ones from
# Debian's packaged copy of wlr-protocols (librust-wayland-protocols-dev).
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
file(GLOB WLR_PROTOCOLS_DIRS /usr/share/cargo/registry/wayland-protocols-*/wlr-protocols/unstable)
list(SORT WLR_PROTOCOLS_DIRS COMPARE NATURAL ORDER DESCENDING)
list(GET WLR_PROTOCOLS_DIRS 0 WLR_PROTOCOLS_DIR)
if(NOT WLR_PROTOCOLS_DIR)
  message(FATAL_ERROR "wlr-protocols XML not found: install librust-wayland-protocols-dev")
endif()
