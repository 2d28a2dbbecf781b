# Every Windows program, the tests included, carries one manifest that makes
# UTF-8 its process code page (Windows 10 1903 and later, and wine): the
# command line arrives in UTF-8 and narrow file names are taken as UTF-8, as
# on Linux. Without it a customer's name beyond ASCII typed on the command
# line reaches the program in the ANSI code page and matches nothing.

function(kt42r_collect_executables dir out)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    kt42r_collect_executables(${subdir} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Call once, at the end of the top directory, after every program exists.
function(kt42r_windows_manifests)
  if(NOT WIN32)
    return()
  endif()
  set(rc ${PROJECT_BINARY_DIR}/utf8_manifest.rc)
  file(CONFIGURE OUTPUT ${rc}
       CONTENT "1 24 \"${PROJECT_SOURCE_DIR}/packaging/windows/utf8.manifest\"\n")
  kt42r_collect_executables(${PROJECT_SOURCE_DIR} programs)
  foreach(program IN LISTS programs)
    target_sources(${program} PRIVATE ${rc})
  endforeach()
endfunction()
