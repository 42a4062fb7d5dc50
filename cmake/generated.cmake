# Generated sources are added here.

# Embeds a file of the repository into the library `target` as a byte array.
function(mirval_embed_file target input symbol)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded/${symbol}.cc)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/${input} -DOUTPUT=${output}
            -DSYMBOL=${symbol} -DNAMESPACE=mirval::embedded -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_file.cmake
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${input} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_file.cmake
    COMMENT "Embedding ${input}")
  target_sources(${target} PRIVATE ${output})
endfunction()

file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded)
mirval_embed_file(mirval_config icons/512x512.png app_icon_png)
mirval_embed_file(mirval_config icons/32x32.png app_icon_small_png)
# The rest of the icon set, for desktops that pick an icon by size.
foreach(size 16 48 64 128 256)
  mirval_embed_file(mirval_config icons/${size}x${size}.png app_icon_${size}_png)
endforeach()
# The unread badges, 1 to 9 and "9+".
foreach(count 1 2 3 4 5 6 7 8 9 9_plus)
  mirval_embed_file(mirval_native icons/badges/badge_${count}.png badge_${count}_png)
endforeach()

# UI string tables: the texts live in one JSON file and become C++ at build time.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(MIRVAL_UI_TEXTS_JSON ${CMAKE_CURRENT_SOURCE_DIR}/src/core/strings/ui_texts.json)
set(MIRVAL_UI_TEXTS_GEN ${CMAKE_CURRENT_SOURCE_DIR}/tools/gen_string_tables.py)
set(MIRVAL_UI_TEXTS_H ${CMAKE_CURRENT_BINARY_DIR}/generated/core/ui_texts.h)
set(MIRVAL_UI_TEXTS_CC ${CMAKE_CURRENT_BINARY_DIR}/generated/core/ui_texts.cc)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/generated/core)
add_custom_command(
  OUTPUT ${MIRVAL_UI_TEXTS_H} ${MIRVAL_UI_TEXTS_CC}
  COMMAND ${Python3_EXECUTABLE} ${MIRVAL_UI_TEXTS_GEN} ${MIRVAL_UI_TEXTS_JSON}
          ${MIRVAL_UI_TEXTS_H} ${MIRVAL_UI_TEXTS_CC} core/ui_texts.h
  DEPENDS ${MIRVAL_UI_TEXTS_GEN} ${MIRVAL_UI_TEXTS_JSON}
  COMMENT "Generating the UI string tables"
  VERBATIM)
target_sources(mirval_core PRIVATE ${MIRVAL_UI_TEXTS_H} ${MIRVAL_UI_TEXTS_CC})
# The generated folder holds headers of core only.
target_include_directories(mirval_core PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/generated)

# Page store: the twelve files of offline/ compressed with brotli by a build-time tool of ours
# into a generated table, served from memory on the local origin.
pkg_check_modules(MIRVAL_BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(MIRVAL_BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
add_executable(mirval_embed_assets tools/embed_assets.cc)
target_link_libraries(mirval_embed_assets PRIVATE PkgConfig::MIRVAL_BROTLIENC)
set(MIRVAL_PAGE_FILES
  index.html offline.html approval.html update.html limit.html settings.html
  assets/mirval_logo.png assets/mirval_logo_new.png assets/mirval_hero.mp4
  assets/mirval_hero_first.jpg assets/mirval_hero_last.jpg avatar.png)
list(TRANSFORM MIRVAL_PAGE_FILES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/offline/ OUTPUT_VARIABLE MIRVAL_PAGE_INPUTS)
set(MIRVAL_PAGE_TABLE ${CMAKE_CURRENT_BINARY_DIR}/generated/config/page_assets.cc)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/generated/config)
add_custom_command(
  OUTPUT ${MIRVAL_PAGE_TABLE}
  COMMAND mirval_embed_assets --root ${CMAKE_CURRENT_SOURCE_DIR}/offline --out ${MIRVAL_PAGE_TABLE}
          ${MIRVAL_PAGE_FILES}
  DEPENDS mirval_embed_assets ${MIRVAL_PAGE_INPUTS}
  COMMENT "Compressing the page store"
  VERBATIM)
target_sources(mirval_config PRIVATE ${MIRVAL_PAGE_TABLE})
target_link_libraries(mirval_config PRIVATE PkgConfig::MIRVAL_BROTLIDEC)

# The page scripts of the shell's notification and dialog services.
mirval_embed_file(mirval_webview src/scripts/service_shims.js service_shims_js)

# The page script injected into the service's pages, and its accessor.
mirval_embed_file(mirval_scripts src/scripts/page_script.js page_script_js)
