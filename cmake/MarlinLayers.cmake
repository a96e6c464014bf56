# marlin_layer_root(<folder> <output variable>): the include directory of the layer in src/<folder>,
# a folder under the build tree holding a link to that source folder alone, so that a library
# given it sees src/<folder> and nothing else of the tree. The folder may lie deeper (ui/look):
# its users then write "ui/look/...".
function(marlin_layer_root folder outvar)
  string(REPLACE "/" "_" name ${folder})
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  set(${outvar} ${root} PARENT_SCOPE)
endfunction()

# marlin_layer(<target> <folder>): a library of every source under src/<folder>, whose users
# see src/<folder> and nothing else of the tree. A folder of headers only makes an interface
# library.
function(marlin_layer target folder)
  marlin_layer_root(${folder} root)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${root})
    target_link_libraries(${target} PRIVATE marlin_warnings)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${root})
  endif()
endfunction()
