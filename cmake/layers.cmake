# The folders of src/ as one static library each, declared from the bottom up.
#
# Every header is included by its path from src/ ("core/app.h"), but no target sees src/ itself:
# each folder gets an include root of its own under the build folder, holding only a link named
# after the folder (build/layers/core/core -> src/core). A target's compiler sees its own root
# and the roots of the folders it links, and nothing else, so including a header of a folder it
# does not use fails to compile ("No such file or directory"). The folders a target may use are
# those declared before it: naming a later one stops the configure step, so the layers cannot
# form a circle.

set(MIRVAL_LAYER_ROOTS ${PROJECT_BINARY_DIR}/layers)

# Makes `root` the include root that shows `dir` (a folder of the source tree) as `name`.
function(mirval_layer_root root name dir)
  get_filename_component(parent ${root}/${name} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${dir} ${root}/${name} SYMBOLIC)
endfunction()

# mirval_layer(<folder> [USES <folder>...] [SOURCES <folder of .cc files>])
# Adds the library mirval_<name> (name: the folder with "/" as "_") from the .cc files of
# src/<folder>, linking PRIVATE the libraries of the folders it USES, each declared earlier.
function(mirval_layer folder)
  cmake_parse_arguments(LAYER "" "" "USES" ${ARGN})
  string(REPLACE "/" "_" name ${folder})
  set(target mirval_${name})
  foreach(used ${LAYER_USES})
    string(REPLACE "/" "_" used_name ${used})
    if(NOT TARGET mirval_${used_name})
      message(FATAL_ERROR "src/${folder} uses src/${used}, which is not below it: a folder may "
        "use only the folders declared before it in cmake/layers.cmake")
    endif()
  endforeach()
  set(root ${MIRVAL_LAYER_ROOTS}/${name})
  if(NOT EXISTS ${root}/${folder})
    mirval_layer_root(${root} ${folder} ${PROJECT_SOURCE_DIR}/src/${folder})
  endif()
  mirval_sources(sources src/${folder})
  # The program's entry point is the executable's own source.
  list(FILTER sources EXCLUDE REGEX "/main\\.cc$")
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${root})
  foreach(used ${LAYER_USES})
    string(REPLACE "/" "_" used_name ${used})
    target_link_libraries(${target} PRIVATE mirval_${used_name})
  endforeach()
  target_link_libraries(${target} PRIVATE mirval_third_party)
  if(MIRVAL_FUZZ)
    # The fuzzer's coverage hooks go into the program's own code (and fuzz/) only.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  set_property(GLOBAL APPEND PROPERTY MIRVAL_LAYERS ${target})
endfunction()

# The libraries every folder may use, and that stay behind our headers.
add_library(mirval_third_party INTERFACE)
target_link_libraries(mirval_third_party INTERFACE nlohmann_json::nlohmann_json Threads::Threads
  ICU::uc ICU::i18n PNG::PNG)

mirval_layer(common)

# src/platform holds the interfaces; its backends are folders of their own below it, so its
# root shows the interface headers one by one rather than the whole folder.
file(GLOB platform_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/*.h)
foreach(header ${platform_headers})
  get_filename_component(file ${header} NAME)
  if(NOT EXISTS ${MIRVAL_LAYER_ROOTS}/platform/platform/${file})
    mirval_layer_root(${MIRVAL_LAYER_ROOTS}/platform platform/${file} ${header})
  endif()
endforeach()
mirval_layer(platform USES common)
mirval_layer(platform/headless USES common platform)
mirval_layer(config USES common platform)
mirval_layer(scripts)
mirval_layer(core USES common platform config)
mirval_layer(webview USES common platform config scripts core)
mirval_layer(files USES common platform core)
mirval_layer(remote USES common platform config core files webview)
mirval_layer(native USES common platform config core files remote webview)
mirval_layer(update USES common platform config core native remote webview)
mirval_layer(shell USES common platform platform/headless config core webview files remote native
  update)

# The service client (libcurl on OpenSSL) and data protection (libsodium).
target_link_libraries(mirval_common PRIVATE PkgConfig::SODIUM)
# UTF-8 checks at memory speed (simdjson's validator).
target_link_libraries(mirval_common PRIVATE PkgConfig::SIMDJSON)
target_link_libraries(mirval_platform PRIVATE PkgConfig::SODIUM)
# A remote task whose id is no plain name keeps its copies under the id's SHA-256.
target_link_libraries(mirval_files PRIVATE OpenSSL::Crypto)
# A stick's file system is known again by its UUID, read from its superblock where udev has no
# link for it.
target_link_libraries(mirval_files PRIVATE PkgConfig::BLKID)
target_link_libraries(mirval_remote PRIVATE PkgConfig::CURL PkgConfig::SODIUM OpenSSL::SSL
  OpenSSL::Crypto)

# Everything a test or tool of the whole program links: every folder, as the shell sees them.
add_library(mirval_program INTERFACE)
get_property(layers GLOBAL PROPERTY MIRVAL_LAYERS)
target_link_libraries(mirval_program INTERFACE ${layers} mirval_third_party)
