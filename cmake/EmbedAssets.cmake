# Writes a C++ source holding every file of the page as a byte array, keyed by its path
# ("/index.html"). Regenerated whenever one of the files changes.
function(pm_embed_assets out)
  set(files ${ARGN})
  string(REPLACE ";" "|" joined "${files}")
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} "-DFILES=${joined}" -P ${CMAKE_SOURCE_DIR}/cmake/embed_assets_run.cmake
    DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/embed_assets_run.cmake
    COMMENT "Embedding the page files"
    VERBATIM)
endfunction()
