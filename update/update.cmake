# The version record of our executables and the update check. Included from the root CMakeLists.txt
# before the executables' folders, so that each of them can call ravelin_embed_version().

set(WebSiteHost "www.quorvane.example" CACHE STRING
    "Host of the product web site that publishes /download/ver.txt and the download page (HTTPS)")
if(NOT WebSiteHost MATCHES "^[A-Za-z0-9.-]+(:[0-9]+)?$")
  message(FATAL_ERROR "WebSiteHost must be a bare host name, got '${WebSiteHost}'")
endif()

# TVersionInfo and the update file: plain C++, for the CLI, the window and the tests alike.
add_library(versioninfo STATIC
  ${CMAKE_CURRENT_LIST_DIR}/VersionInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdateFile.cpp
)
target_link_libraries(versioninfo PUBLIC platform)

# The request to the web site.
find_package(Qt6 REQUIRED COMPONENTS Core Network)
add_library(updatecheck STATIC ${CMAKE_CURRENT_LIST_DIR}/net/UpdateCheck.cpp)
target_link_libraries(updatecheck PUBLIC versioninfo Qt6::Core Qt6::Network)
target_compile_definitions(updatecheck PRIVATE RAVELIN_WEB_SITE_HOST="${WebSiteHost}")

set(RAVELIN_VERSION_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/VersionRecord.cpp.in)

# ravelin_embed_version(<target> [PATCHED] [PRERELEASE] [PRIVATEBUILD] [SPECIALBUILD])
# Puts the version record (the project version, 2.0.x.y) into the section ".ravelin_version" of the
# executable <target>. DEBUG is set in builds with assertions.
function(ravelin_embed_version target)
  cmake_parse_arguments(ARG "PATCHED;PRERELEASE;PRIVATEBUILD;SPECIALBUILD" "" "" ${ARGN})
  set(flags 0)
  if(ARG_PATCHED)
    math(EXPR flags "${flags} | 4")
  endif()
  if(ARG_PRERELEASE)
    math(EXPR flags "${flags} | 2")
  endif()
  if(ARG_PRIVATEBUILD)
    math(EXPR flags "${flags} | 8")
  endif()
  if(ARG_SPECIALBUILD)
    math(EXPR flags "${flags} | 32")
  endif()
  foreach(part MAJOR MINOR PATCH TWEAK)
    set(v "${Ravelin_VERSION_${part}}")
    if(v STREQUAL "")
      set(v 0)
    endif()
    if(v GREATER 65535)
      message(FATAL_ERROR "version part ${part} (${v}) does not fit 16 bits")
    endif()
    set(${part} ${v})
  endforeach()
  math(EXPR RAVELIN_VERSION_MS "(${MAJOR} << 16) | ${MINOR}" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR RAVELIN_VERSION_LS "(${PATCH} << 16) | ${TWEAK}" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR RAVELIN_VERSION_FLAGS "${flags}" OUTPUT_FORMAT HEXADECIMAL)
  set(RAVELIN_VERSION_FILETYPE 0x1) # VFT_APP
  set(RAVELIN_VERSION_TARGET ${target})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_VersionRecord.cpp)
  configure_file(${RAVELIN_VERSION_TEMPLATE} ${out} @ONLY)
  target_sources(${target} PRIVATE ${out})
endfunction()
