# Generated sources are added here.

# Embeds a file of the repository into mirval_core as a byte array.
function(mirval_embed_file input symbol)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded/${symbol}.cc)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/${input} -DOUTPUT=${output}
            -DSYMBOL=${symbol} -DNAMESPACE=mirval::embedded -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_file.cmake
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${input} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_file.cmake
    COMMENT "Embedding ${input}")
  target_sources(mirval_core PRIVATE ${output})
endfunction()

file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded)
mirval_embed_file(icons/512x512.png app_icon_png)
mirval_embed_file(icons/32x32.png app_icon_small_png)

# UI string tables: the texts live in one JSON file and become C++ at build time.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(MIRVAL_UI_TEXTS_JSON ${CMAKE_CURRENT_SOURCE_DIR}/src/lib/strings/ui_texts.json)
set(MIRVAL_UI_TEXTS_GEN ${CMAKE_CURRENT_SOURCE_DIR}/tools/gen_string_tables.py)
set(MIRVAL_UI_TEXTS_H ${CMAKE_CURRENT_BINARY_DIR}/generated/lib/ui_texts.h)
set(MIRVAL_UI_TEXTS_CC ${CMAKE_CURRENT_BINARY_DIR}/generated/lib/ui_texts.cc)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/generated/lib)
add_custom_command(
  OUTPUT ${MIRVAL_UI_TEXTS_H} ${MIRVAL_UI_TEXTS_CC}
  COMMAND ${Python3_EXECUTABLE} ${MIRVAL_UI_TEXTS_GEN} ${MIRVAL_UI_TEXTS_JSON}
          ${MIRVAL_UI_TEXTS_H} ${MIRVAL_UI_TEXTS_CC} lib/ui_texts.h
  DEPENDS ${MIRVAL_UI_TEXTS_GEN} ${MIRVAL_UI_TEXTS_JSON}
  COMMENT "Generating the UI string tables"
  VERBATIM)
target_sources(mirval_core PRIVATE ${MIRVAL_UI_TEXTS_H} ${MIRVAL_UI_TEXTS_CC})
