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
mirval_embed_file(icons/256x256.png app_icon_png)
mirval_embed_file(icons/32x32.png app_icon_small_png)
