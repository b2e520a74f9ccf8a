# The core is four layers, each a folder and a static library, from the bottom:
#   shell <- protocol <- transport <- controller
# A layer links only the layers below it. Headers are included as
# "layer/file.h"; a layer library's include root is a folder of the build tree
# holding one link, <layer> -> the layer's source folder. So a target reaches
# exactly the headers of the libraries it links, and an include of a higher
# layer's header from a lower layer fails to build ("No such file or
# directory"), by the compiler, not by a convention. The repository root is
# on no layer's include path; only the programs above the core (fennick_core)
# see it.
function(fennick_add_layer layer)
  set(root ${PROJECT_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${layer} ${root}/${layer} SYMBOLIC)
  add_library(fennick_${layer} STATIC)
  target_include_directories(fennick_${layer} PUBLIC ${root})
  target_link_libraries(fennick_${layer} PUBLIC fennick_options)
  set_property(GLOBAL APPEND PROPERTY FENNICK_LAYERS ${layer})
endfunction()
