# The program's layers. Each folder is a library of its own that links only
# the layers it declares, and sees headers through an include root of its
# own: <build>/layers/<target>, which holds links to its folders alone. The
# roots of the layers it links come with them, so an include of a layer it
# does not link finds no file and the build stops there.
#
# kt42r_layer(TARGET FOLDERS folder... [DEPENDS target...])
#   TARGET is made before the call (add_library); folders are named from the
#   project root ("model", "platform/hid_linux"). DEPENDS are linked PUBLIC;
#   targets that are not layers (Threads::Threads, Qt) may be among them.
function(kt42r_layer target)
  cmake_parse_arguments(L "" "" "FOLDERS;DEPENDS" ${ARGN})
  set(root ${PROJECT_BINARY_DIR}/layers/${target})
  # The links are removed, never what they point to.
  file(REMOVE_RECURSE ${root})
  foreach(folder ${L_FOLDERS})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC ${L_DEPENDS})
  kt42r_warnings(${target})

  # The folders its files may include: its own and those of every layer it
  # links, directly or through another.
  set(visible ${L_FOLDERS})
  foreach(dep ${L_DEPENDS})
    if(TARGET ${dep})
      get_property(below TARGET ${dep} PROPERTY KT42R_LAYER_VISIBLE)
      list(APPEND visible ${below})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set_property(TARGET ${target} PROPERTY KT42R_LAYER_VISIBLE ${visible})
  string(REPLACE ";" "," listed "${visible}")
  foreach(folder ${L_FOLDERS})
    set_property(GLOBAL APPEND PROPERTY KT42R_LAYER_LINES "${folder}=${listed}")
  endforeach()
endfunction()

# Writes every layer's folders and what each may include to file, one
# "folder=visible,visible..." line per folder, for the include check.
function(kt42r_write_layer_map file)
  get_property(lines GLOBAL PROPERTY KT42R_LAYER_LINES)
  list(JOIN lines "\n" text)
  file(WRITE ${file} "${text}\n")
endfunction()
