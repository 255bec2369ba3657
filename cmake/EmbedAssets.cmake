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

# Bundles the page's modules (ui/src) into the one script the page loads, with esbuild from
# the source folder's node_modules (scripts/setup installs it from package-lock.json). The
# forge host of the build goes into the page's texts.
function(pm_bundle_page out forge_host)
  find_program(PM_NODE node REQUIRED)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/src/*.js)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${PM_NODE} ${CMAKE_SOURCE_DIR}/cmake/bundle_page.mjs ${out} ${forge_host}
    DEPENDS ${sources} ${CMAKE_SOURCE_DIR}/cmake/bundle_page.mjs ${CMAKE_SOURCE_DIR}/package-lock.json
    COMMENT "Bundling the page's script"
    VERBATIM)
endfunction()
